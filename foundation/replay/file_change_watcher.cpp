/*
 * Runs one thread that waits on a stop event and one change notification per distinct folder, then
 * compares modification times to find which files changed. A changed file is marked as not
 * notified, and its call-back runs once its modification time is at least settle_seconds old. The
 * thread reads and updates the file records without a lock, so the list is changed only after stop
 * has joined it.
 */
#include "replay/file_change_watcher.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "replay/exception.h"
#include "replay/log.h"

namespace replay {

namespace {

const DWORD notify_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

// Owns a change notification, which must be closed with FindCloseChangeNotification and not
// CloseHandle, so checked_handle does not fit. The move constructor lets a vector relocate it
// without closing the handle twice.
class change_notification {
public:
    explicit change_notification(HANDLE handle) : handle_(handle) {}
    ~change_notification()
    {
        if (handle_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(handle_);
    }
    change_notification(change_notification&& other) noexcept : handle_(other.handle_)
    {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    change_notification(const change_notification&) = delete;
    change_notification& operator=(const change_notification&) = delete;
    change_notification& operator=(change_notification&&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool modification_time(const std::wstring& path, long long& seconds)
{
    struct _stat64 status;
    if (_wstat64(path.c_str(), &status) != 0) return false;
    seconds = status.st_mtime;
    return true;
}

std::wstring folder_of(const std::wstring& path)
{
    size_t last = path.rfind(L'\\');
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

} // namespace

file_change_watcher::file_change_watcher()
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) throw exception_w(L"CreateEvent error.");
    stop_event_ = checked_handle(event);
}

file_change_watcher::~file_change_watcher()
{
    stop();
}

void file_change_watcher::add(const std::wstring& path, file_change_callback callback, void* user_data)
{
    if (path.empty() || !callback) return;
    bool was_running = running_;
    // The thread iterates over files_, and push_back may move its elements, so the thread has to
    // be gone first.
    stop();
    watched_file file;
    file.path = path;
    file.folder = folder_of(path);
    // With 0 recorded, a file that does not exist yet counts as changed once it appears.
    if (!modification_time(path, file.modified)) file.modified = 0;
    file.callback = callback;
    file.user_data = user_data;
    files_.push_back(file);
    if (was_running) start();
}

void file_change_watcher::start()
{
    if (running_) return;
    join(); // a thread that ended on its own
    if (files_.empty()) return;
    // A stop request that found no thread waiting must not end the new one.
    ResetEvent(stop_event_);
    // Set before the thread exists, because the thread clears the flag itself when it fails;
    // setting it afterwards could overwrite that.
    running_ = true;
    HANDLE thread = CreateThread(nullptr, 0, thread_procedure, this, 0, nullptr);
    if (!thread) {
        running_ = false;
        throw exception_w(L"CreateThread error.");
    }
    thread_ = checked_handle(thread);
}

void file_change_watcher::stop()
{
    if (!thread_.valid()) return;
    SetEvent(stop_event_);
    join();
}

void file_change_watcher::join()
{
    if (!thread_.valid()) return;
    // Waits without limit: the thread may be inside a call-back that holds a lock, and
    // the records it reads must outlive it.
    WaitForSingleObject(thread_, INFINITE);
    thread_.close();
    running_ = false;
}

DWORD WINAPI file_change_watcher::thread_procedure(void* self)
{
    file_change_watcher* watcher = static_cast<file_change_watcher*>(self);
    try {
        return watcher->run();
    } catch (...) {
        try {
            log_exception("file_change_watcher::thread_procedure");
        } catch (...) {
        }
        // Lets a later start pass its running check; the ended thread's handle stays until join
        // closes it.
        watcher->running_ = false;
        return 1;
    }
}

DWORD file_change_watcher::run()
{
    std::vector<change_notification> notifications;
    std::vector<std::wstring> folders;
    // The stop event comes first: when several handles are signalled the wait reports the lowest
    // index, so a stop wins over pending changes.
    std::vector<HANDLE> handles{stop_event_.get()};
    for (const watched_file& file : files_) {
        if (handles.size() >= MAXIMUM_WAIT_OBJECTS) break;
        // Files in the same folder share one notification. A folder is added to the lists only
        // once its notification exists, which keeps notifications[i] and folders[i] in step.
        if (std::find(folders.begin(), folders.end(), file.folder) != folders.end()) continue;
        HANDLE notification = FindFirstChangeNotificationW(file.folder.c_str(), FALSE, notify_filter);
        if (notification == INVALID_HANDLE_VALUE || !notification) continue;
        notifications.emplace_back(notification);
        folders.push_back(file.folder);
        handles.push_back(notification);
    }

    // The first pass runs at once, so that a change made while the thread was stopped,
    // or one still waiting for its call-back, is not left until the next notification.
    DWORD timeout = 0;
    for (;;) {
        DWORD result =
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
        if (result == WAIT_OBJECT_0) return 0;
        if (result == WAIT_FAILED) {
            running_ = false;
            return 1;
        }
        long long next = -1; // seconds until the next pass; none
        auto shorten = [&next](long long seconds) {
            // Keeps the delay between 1 and settle_seconds. A file time 10 seconds in the future
            // gives elapsed -10 and asks for 12 seconds, which is cut to 2.
            seconds = std::max(1LL, std::min<long long>(seconds, settle_seconds));
            if (next < 0 || seconds < next) next = seconds;
        };
        for (size_t i = 0; i < notifications.size(); ++i) {
            // Rearmed before the file times are read, so a write that lands during the pass
            // signals again and brings another pass.
            if (WaitForSingleObject(notifications[i].get(), 0) == WAIT_OBJECT_0)
                FindNextChangeNotification(notifications[i].get());
            for (watched_file& file : files_) {
                long long modified = 0;
                if (file.folder == folders[i] && modification_time(file.path, modified) &&
                    modified != file.modified) {
                    // Each new modification time restarts the settling, so a burst of writes ends
                    // in one call-back.
                    file.modified = modified;
                    file.notified = false;
                    shorten(settle_seconds);
                    continue;
                }
                if (file.notified) continue;
                long long elapsed = _time64(nullptr) - file.modified;
                if (elapsed >= settle_seconds) {
                    // Set before the call, so a call-back that throws is logged and not repeated
                    // for the same change.
                    file.notified = true;
                    try {
                        file.callback(file, file.user_data);
                    } catch (...) {
                        log_exception("file_change_watcher::run");
                    }
                } else {
                    shorten(settle_seconds - elapsed);
                }
            }
        }
        // With no file settling, the thread sleeps until a notification or a stop. A file changed
        // 1 second ago gives next 1, a timeout of 1000 ms.
        timeout = next < 0 ? INFINITE : static_cast<DWORD>(next * 1000);
    }
}

} // namespace replay
