/*
 * Runs one scan on a worker thread and passes its state, counts and findings to the sink. start()
 * launches run(), which goes through process images first if asked and then through each root,
 * with both paths ending in scan_file(). Cancelling sets an event that the loops poll between
 * objects and the file scanner polls through a callback, so the thread winds down by itself and
 * scan_ended() is still called. The object count and last path are shared with callers of
 * progress() under a lock.
 */
#include "on_demand_scan.h"

#include "Dulmaric/dulmaric_api.h"

#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <vector>

namespace standins::engine::host {
namespace {

// Roots have depth 0. A folder at depth 64 still has its files scanned, but its subfolders are not
// queued.
constexpr int max_depth = 64;
constexpr ULONGLONG report_interval_ms = 1000;

// Takes the drive from the Windows folder, so "D:\Windows" gives "D:\". A failed call or a path
// without a drive letter falls back to "C:\".
std::wstring system_drive_root()
{
    wchar_t windows[MAX_PATH];
    UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n >= 2 && windows[1] == L':') return std::wstring(windows, 2) + L"\\";
    return L"C:\\";
}

std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

} // namespace

on_demand_scan::on_demand_scan(scan_sink& sink, scan_options_value options,
                               std::shared_ptr<const signature_scanner> scanner, scan_filter filter,
                               unsigned object_delay_ms)
    : sink_(sink), options_(std::move(options)), scanner_(std::move(scanner)), filter_(std::move(filter)),
      object_delay_ms_(object_delay_ms), cancel_event_(make_event(true))
{}

// The thread must be joined before the members it uses go away, and destroying a joinable
// std::thread would end the process. Cancelling first keeps the wait short.
on_demand_scan::~on_demand_scan()
{
    cancel();
    if (thread_.joinable()) thread_.join();
}

void on_demand_scan::start()
{
    // Both times are set before the thread exists, so it can read them without a lock.
    started_ = GetTickCount64();
    last_report_ = started_;
    thread_ = std::thread([this] { run(); });
}

void on_demand_scan::cancel()
{
    SetEvent(cancel_event_.get());
}

bool on_demand_scan::canceled() const
{
    return WaitForSingleObject(cancel_event_.get(), 0) == WAIT_OBJECT_0;
}

int32_t on_demand_scan::elapsed_seconds() const
{
    return static_cast<int32_t>((GetTickCount64() - started_) / 1000);
}

// Holding the lock for both values makes the count and the path belong to the same object.
void on_demand_scan::progress(int32_t& elapsed, int32_t& objects, std::wstring& last_object) const
{
    std::lock_guard<std::mutex> lock(progress_lock_);
    elapsed = elapsed_seconds();
    objects = objects_;
    last_object = last_object_;
}

void on_demand_scan::run()
{
    sink_.running_scan(options_, 0, 0, L"");
    if (options_.scan_memory && !canceled()) {
        sink_.scan_state(DULM_STATE_SCANNING_MEMORY);
        scan_memory();
    }
    if (!canceled()) sink_.scan_state(DULM_STATE_SCANNING_FILES);
    std::vector<std::wstring> roots = options_.paths;
    if (options_.scan_local_machine) roots.push_back(system_drive_root());
    for (const auto& root : roots) {
        if (canceled()) break;
        if (!root.empty()) scan_path(root);
    }
    // Read once after the last root, so a cancel that arrives during the final object still ends
    // the scan as canceled.
    bool was_canceled = canceled();
    sink_.scan_ended(was_canceled);
    // Set last: once finished() is true, the sink has had its final call from this scan.
    finished_ = true;
}

void on_demand_scan::scan_memory()
{
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return;
    // Many processes can share one image; the set makes each path scanned once.
    std::set<std::wstring> images;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        // Processes that this one may not query are passed over.
        if (!process.valid()) continue;
        wchar_t image[MAX_PATH * 2];
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process.get(), 0, image, &size))
            images.insert(std::wstring(image, size));
    }
    for (const auto& image : images) {
        if (canceled()) return;
        scan_file(image, true);
    }
}

void on_demand_scan::scan_path(const std::wstring& root)
{
    DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!filter_.skips_file(root)) scan_file(root, false);
        return;
    }
    // An explicit stack instead of recursion, so deep trees cost heap and not thread stack.
    std::vector<std::pair<std::wstring, int>> folders{{root, 0}};
    while (!folders.empty() && !canceled()) {
        auto [folder, depth] = folders.back();
        folders.pop_back();
        if (filter_.skips_folder(folder)) continue;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(join(folder, L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        std::vector<std::wstring> subfolders;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = join(folder, name);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Links may lead out of the drive or round in circles.
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < max_depth)
                    subfolders.push_back(path);
            } else if (!filter_.skips_file(path)) {
                scan_file(path, false);
            }
        } while (!canceled() && FindNextFileW(find, &data));
        FindClose(find);
        // Pushed in reverse because the stack pops from the back: for subfolders a and b, b is
        // pushed first and a is visited first, in listing order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            folders.push_back({*it, depth + 1});
    }
}

void on_demand_scan::scan_file(const std::wstring& path, bool in_memory)
{
    // The delay waits on the cancel event, so a cancel cuts it short, and the object is then
    // neither scanned nor counted.
    if (object_delay_ms_ && WaitForSingleObject(cancel_event_.get(), object_delay_ms_) == WAIT_OBJECT_0)
        return;
    std::optional<detection> found;
    uint64_t size = 0;
    unsigned long error = 0;
    scanner_->scan_file(path, options_.detect_viruses != 0, options_.detect_spyware != 0, found, size, error,
                        [this] { return canceled(); });
    int32_t count;
    {
        // The lock is released before the sink is called, so a sink that calls progress() from
        // there does not deadlock.
        std::lock_guard<std::mutex> lock(progress_lock_);
        count = ++objects_;
        last_object_ = path;
    }
    if (found) sink_.infection_found(path, *found, options_.detect_only != 0, in_memory);
    sink_.object_scanned(path, count);
    ULONGLONG now = GetTickCount64();
    // Limits progress reports to one a second, sent only when an object completes. With the last
    // report at 0 ms and objects done at 400, 900 and 1300 ms, only the third reports, and the
    // next is due from 2300 ms.
    if (now - last_report_ >= report_interval_ms) {
        last_report_ = now;
        sink_.running_scan(options_, elapsed_seconds(), count, path);
    }
}

} // namespace standins::engine::host
