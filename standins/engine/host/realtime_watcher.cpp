/*
 * Finds new and changed files by polling: one thread lists each watched folder, compares the
 * listing with the one stored in the round before, hands the differences to the handler and stores
 * the new listing. Between rounds it pauses for 250 ms on the stop event, so a stop cuts the pause
 * short. The folder map and the ignore set are shared with callers, and lock_ is held just while
 * they are touched, not during a listing or a handler call.
 */
#include "realtime_watcher.h"

#include "scan_filter.h"

namespace standins::engine::host {
namespace {

constexpr DWORD round_interval_ms = 250;
constexpr int max_depth = 32;

// Fills both maps under the same full paths, so list can join them. Folders that are reparse
// points are not entered, since a link to a parent would loop; the depth limit bounds the
// recursion as well. A folder that cannot be opened adds nothing.
void list_into(const std::wstring& folder, int depth, std::map<std::wstring, uint64_t>& sizes,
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
                list_into(path, depth + 1, sizes, times);
        } else {
            // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
            sizes[path] = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            times[path] = data.ftLastWriteTime;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::wstring trimmed(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

} // namespace

// The thread starts inside the initializer list and uses the other members at once, so thread_ has
// to stay the last member declared.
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
    // The check lets the destructor call stop again after an explicit stop.
    if (thread_.joinable()) thread_.join();
}

realtime_watcher::snapshot realtime_watcher::list(const std::wstring& folder)
{
    std::map<std::wstring, uint64_t> sizes;
    std::map<std::wstring, FILETIME> times;
    list_into(folder, 0, sizes, times);
    snapshot out;
    for (const auto& [path, size] : sizes) out[path] = file_state{size, times[path]};
    return out;
}

void realtime_watcher::watch(const std::wstring& folder)
{
    std::wstring path = trimmed(folder);
    // Listed before lock_ is taken, because a large tree can take long and would block the other
    // callers.
    snapshot first = list(path);
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& [watched, files] : folders_) {
        // A folder already watched in another spelling keeps its stored snapshot; replacing it
        // would hide changes made since the last round.
        if (scan_filter::normalized(watched) == scan_filter::normalized(path)) return;
    }
    folders_[path] = std::move(first);
}

void realtime_watcher::unwatch(const std::wstring& folder)
{
    std::wstring key = scan_filter::normalized(folder);
    std::lock_guard<std::mutex> round(round_lock_); // lets a running round finish first
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
        if (scan_filter::normalized(it->first) == key) {
            folders_.erase(it);
            return;
        }
    }
}

std::vector<std::wstring> realtime_watcher::folders() const
{
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::wstring> out;
    for (const auto& f : folders_) out.push_back(f.first);
    return out;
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
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(round_lock_);
            for (const auto& folder : folders()) round(folder);
        }
        if (WaitForSingleObject(stop_event_.get(), round_interval_ms) == WAIT_OBJECT_0) return;
    }
}

void realtime_watcher::round(const std::wstring& folder)
{
    snapshot before;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = folders_.find(folder);
        if (it == folders_.end()) return;
        // A copy, so that the comparison and the handler can run without lock_.
        before = it->second;
    }
    snapshot now = list(folder);
    for (auto it = now.begin(); it != now.end();) {
        auto old = before.find(it->first);
        bool changed = old == before.end() || old->second.size != it->second.size ||
                       CompareFileTime(&old->second.written, &it->second.written) != 0;
        bool ignored = false;
        if (changed) {
            std::lock_guard<std::mutex> lock(lock_);
            // The mark is used up by the first change seen. The file stays in the new snapshot, so
            // it is reported again only after a further change.
            ignored = ignored_.erase(scan_filter::normalized(it->first)) > 0;
        }
        // Not recorded when it could not be read: the next round offers it again.
        if (changed && !ignored && !handler_(it->first))
            it = now.erase(it);
        else
            ++it;
    }
    std::lock_guard<std::mutex> lock(lock_);
    auto it = folders_.find(folder);
    // The folder may have been unwatched since the copy was taken, so it is looked up again and
    // not added back.
    if (it != folders_.end()) it->second = std::move(now);
}

} // namespace standins::engine::host
