#include "realtime_watcher.h"

#include "scan_filter.h"

#include <algorithm>

namespace standins::engine::host {
namespace {

constexpr DWORD round_interval_ms = 250;
constexpr int max_depth = 32;

void list_files(const std::wstring& folder, int depth, std::map<std::wstring, uint64_t>& sizes,
                std::map<std::wstring, FILETIME>& times)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < max_depth)
                list_files(path, depth + 1, sizes, times);
        } else {
            sizes[path] = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            times[path] = data.ftLastWriteTime;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace

realtime_watcher::realtime_watcher(file_handler handler)
    : handler_(std::move(handler)), stop_event_(make_event(true)), thread_([this] { run(); })
{}

realtime_watcher::~realtime_watcher()
{
    stop();
}

void realtime_watcher::stop()
{
    SetEvent(stop_event_.get());
    if (thread_.joinable()) thread_.join();
}

void realtime_watcher::watch(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(lock_);
    std::wstring key = scan_filter::normalized(folder);
    for (const auto& f : folders_) {
        if (scan_filter::normalized(f) == key) return;
    }
    std::wstring path = folder;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    folders_.push_back(path);
}

void realtime_watcher::unwatch(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(lock_);
    std::wstring key = scan_filter::normalized(folder);
    folders_.erase(std::remove_if(folders_.begin(), folders_.end(),
                                  [&](const std::wstring& f) { return scan_filter::normalized(f) == key; }),
                   folders_.end());
}

std::vector<std::wstring> realtime_watcher::folders() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return folders_;
}

void realtime_watcher::ignore_once(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(lock_);
    ignored_.insert(scan_filter::normalized(path));
}

void realtime_watcher::forget_ignore(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(lock_);
    ignored_.erase(scan_filter::normalized(path));
}

void realtime_watcher::run()
{
    std::vector<watched_folder> watched;
    for (;;) {
        std::vector<std::wstring> wanted = folders();
        // Keep the snapshots of folders still watched; start new ones unprimed.
        std::vector<watched_folder> next;
        for (const auto& path : wanted) {
            auto it = std::find_if(watched.begin(), watched.end(),
                                   [&](const watched_folder& w) { return w.path == path; });
            if (it != watched.end())
                next.push_back(std::move(*it));
            else {
                watched_folder fresh;
                fresh.path = path;
                next.push_back(std::move(fresh));
            }
        }
        watched = std::move(next);
        for (auto& folder : watched) round(folder);
        if (WaitForSingleObject(stop_event_.get(), round_interval_ms) == WAIT_OBJECT_0) return;
    }
}

void realtime_watcher::round(watched_folder& folder)
{
    std::map<std::wstring, uint64_t> sizes;
    std::map<std::wstring, FILETIME> times;
    list_files(folder.path, 0, sizes, times);
    std::map<std::wstring, file_state> now;
    for (const auto& [path, size] : sizes) {
        file_state state{size, times[path]};
        auto old = folder.files.find(path);
        bool changed = old == folder.files.end() || old->second.size != size ||
                       CompareFileTime(&old->second.written, &state.written) != 0;
        if (folder.primed && changed) {
            bool ignored;
            {
                std::lock_guard<std::mutex> lock(lock_);
                ignored = ignored_.erase(scan_filter::normalized(path)) > 0;
            }
            if (!ignored && !handler_(path)) continue;
        }
        now[path] = state;
    }
    folder.files = std::move(now);
    folder.primed = true;
}

} // namespace standins::engine::host
