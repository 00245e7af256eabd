#pragma once
// Watches files for changes made by any process and calls back once per burst of
// writes, when the file has been left alone for the settle time. The call-backs run on
// the watcher's own thread; add, start, stop and the destructor belong to the owner's.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "replay/checked_handle.h"

namespace replay {

struct watched_file;
using file_change_callback = void (*)(const watched_file& file, void* user_data);

struct watched_file {
    std::wstring path;
    std::wstring folder;    // the path up to its last "\"
    bool notified = true;   // false while a change waits for its call-back
    long long modified = 0; // seconds, as the C library's file status reports them
    file_change_callback callback = nullptr;
    void* user_data = nullptr;
};

class file_change_watcher {
public:
    static const int settle_seconds = 2;

    file_change_watcher();
    ~file_change_watcher();
    file_change_watcher(const file_change_watcher&) = delete;
    file_change_watcher& operator=(const file_change_watcher&) = delete;

    // Ignored for an empty path or a null call-back. A running watcher is stopped while
    // the file is added and started again.
    void add(const std::wstring& path, file_change_callback callback, void* user_data);
    // Nothing when running or when no file is watched; throws when the thread cannot start.
    void start();
    // Returns once the thread has ended, a call-back in progress included.
    void stop();

private:
    static DWORD WINAPI thread_procedure(void* self);
    DWORD run();
    void join();

    std::atomic<bool> running_{false};
    checked_handle stop_event_;
    std::vector<watched_file> files_; // read by the thread only while it runs
    checked_handle thread_;
};

} // namespace replay
