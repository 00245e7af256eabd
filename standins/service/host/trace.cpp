/*
 * Appends lines as UTF-8 with a CR LF ending to a file opened once, at construction, and drops
 * them when there is no valid handle.
 */
#include "trace.h"

#include <windows.h>

#include "engine/common/utf8.h"

namespace standins::service::host {

using engine::to_utf8;

trace::trace(const std::wstring& path)
{
    if (path.empty()) return;
    // Append access without general write access puts each write at the file's current end.
    file_.reset(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

void trace::write(const std::wstring& line)
{
    const std::string bytes = to_utf8(line + L"\r\n");
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_.valid()) return;
    DWORD written = 0;
    WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace standins::service::host
