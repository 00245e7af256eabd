#pragma once
// The process-wide cache of one record type: the last record read or saved for each
// path, with the digest of the file's bytes at that moment. A new object whose file
// has not changed since is filled from here without decrypting or parsing.
#include <map>
#include <string>

#include "config/config_base.h"
#include "config/config_storage.h"
#include "replay/mutex.h"
#include "replay/scope.h"

namespace config {

template <class Record> class config_cache {
public:
    static config_cache& instance()
    {
        static config_cache cache;
        return cache;
    }

    // Fills the object's record from the cache when the file is unchanged, else loads
    // it and stores the result. Called with the file's mutex held.
    void refresh(config_base<Record>& object)
    {
        const std::string digest = file_digest(object.path());
        {
            replay::scope guard(lock_);
            auto found = entries_.find(object.path());
            if (found != entries_.end() && found->second.digest == digest) {
                object.data() = found->second.record;
                return;
            }
        }
        object.load();
        store(object);
    }

    // Remembers the object's record with the digest of the file as it is now.
    void store(const config_base<Record>& object)
    {
        entry fresh{object.data(), file_digest(object.path())};
        replay::scope guard(lock_);
        entries_[object.path()] = std::move(fresh);
    }

private:
    config_cache() = default;

    struct entry {
        Record record;
        std::string digest;
    };
    replay::mutex lock_; // never held across a load or save
    std::map<std::wstring, entry> entries_;
};

} // namespace config
