#pragma once
// One settings file: its record, its path and the named mutex every process takes
// before reading or writing it. Objects are short-lived, one per use; reading and
// changing the record happens inside an update_scope.
#include <string>

#include "config/config_storage.h"
#include "replay/mutex.h"
#include "replay/real_mutex.h"

namespace config {

template <class Record> class update_scope;

template <class Record> class config_base {
public:
    // At most this long a settings access waits for another process's: the user's
    // threads, the GUI threads among them, are not stopped by whoever holds the mutex;
    // a time-out fails the access as any other settings error.
    static constexpr DWORD lock_timeout_ms = 3000;

    // The record starts with its defaults; the file is not read here. A per-user file's
    // mutex is not shared with other users.
    explicit config_base(const std::wstring& path,
                         replay::real_mutex::sharing who = replay::real_mutex::sharing::every_user)
        : path_(path), file_mutex_(mutex_name_for(path), who, lock_timeout_ms)
    {}
    virtual ~config_base() = default;
    config_base(const config_base&) = delete;
    config_base& operator=(const config_base&) = delete;

    // Reads the file into the record, completing an interrupted save first.
    virtual void load() { load_with_recovery(path_, record_); }
    virtual void save() { save_file(path_, record_); }

    Record& data() { return record_; }
    const Record& data() const { return record_; }
    const std::wstring& path() const { return path_; }

private:
    friend class update_scope<Record>;

    Record record_;
    std::wstring path_;
    replay::real_mutex file_mutex_;
    replay::mutex count_lock_; // guards count_ only
    int count_ = 0;            // open scopes on this object
};

} // namespace config
