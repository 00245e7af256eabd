#pragma once
// Real-time protection's eyes: watches folders (with their sub-folders) and hands every
// file that appears or changes there to the handler. Files present when watching starts
// are not reported. A file the handler could not read yet is offered again next round.
#include "engine/common/message_pipe.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace standins::engine::host {

class realtime_watcher {
public:
    // Returns false when the file could not be read and should be offered again.
    // Called on the watcher's thread, with none of its locks held.
    using file_handler = std::function<bool(const std::wstring& path)>;

    explicit realtime_watcher(file_handler handler);
    ~realtime_watcher();
    realtime_watcher(const realtime_watcher&) = delete;
    realtime_watcher& operator=(const realtime_watcher&) = delete;

    // Takes the folder's first snapshot before it returns.
    void watch(const std::wstring& folder);
    // Once it returns, nothing more is reported from the folder.
    // Once it returns, nothing more is reported from the folder.
    void unwatch(const std::wstring& folder);
    std::vector<std::wstring> folders() const;
    // A file the engine itself is about to put into a watched folder (a restore).
    void ignore_once(const std::wstring& path);
    void forget_ignore(const std::wstring& path);
    void stop();

private:
    struct file_state {
        uint64_t size;
        FILETIME written;
    };
    using snapshot = std::map<std::wstring, file_state>;

    void run();
    void round(const std::wstring& folder);
    static snapshot list(const std::wstring& folder);

    file_handler handler_;
    unique_handle stop_event_;
    std::mutex round_lock_;                    // held for a whole round; taken before lock_
    mutable std::mutex lock_;                  // guards the two members below
    std::map<std::wstring, snapshot> folders_; // by normalized path
    std::set<std::wstring> ignored_;
    std::thread thread_;
};

} // namespace standins::engine::host
