/*
 * Stamps each line with the local time and keeps it in memory, and in a file as well when a path
 * was given. One lock covers both, so the lines have the same order in each.
 */
#include "trace_log.h"

#include "engine/common/utf8.h"

#include <windows.h>

namespace standins::engine::host {
namespace {

constexpr size_t kept_lines = 20000;

} // namespace

trace_log::trace_log(const std::wstring& path) : path_(path)
{
    // Without a path file_ stays invalid, and write keeps the lines in memory only.
    if (path_.empty()) return;
    // Shared so that tests can read the trace while the host runs.
    file_.reset(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

void trace_log::write(const std::wstring& line)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%02u:%02u:%02u.%03u ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::wstring full = stamp + line;
    std::lock_guard<std::mutex> lock(lock_);
    lines_.push_back(full);
    if (lines_.size() > kept_lines) lines_.pop_front();
    if (file_.valid()) {
        std::string bytes = to_utf8(full + L"\r\n");
        DWORD written = 0;
        WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

std::wstring trace_log::text() const
{
    std::lock_guard<std::mutex> lock(lock_);
    std::wstring out;
    for (const auto& line : lines_) out += line + L"\r\n";
    return out;
}

void trace_log::clear()
{
    std::lock_guard<std::mutex> lock(lock_);
    // Empties the memory only; what was written to the file stays.
    lines_.clear();
}

} // namespace standins::engine::host
