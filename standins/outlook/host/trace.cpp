/*
 * Appends each line with a single write, opening and closing the file every time under a lock, and
 * silently drops the line when there is no path or the file cannot be opened.
 */
#include "trace.h"

#include "text.h"

#include <windows.h>

#include <mutex>

namespace outlook_host {
namespace {

std::wstring trace_path()
{
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD length = GetEnvironmentVariableW(L"OUTLOOK_TRACE", buffer, MAX_PATH * 2);
    // Zero means unset; 520 or more is the size needed for a path that does not fit, which turns
    // tracing off.
    return length && length < MAX_PATH * 2 ? std::wstring(buffer, length) : std::wstring();
}

} // namespace

void trace(const std::wstring& line)
{
    static std::mutex lock;
    // Read at the first call, so later changes to the variable have no effect.
    static const std::wstring path = trace_path();
    if (path.empty()) return;
    const std::string bytes = utf8(line + L"\r\n");
    std::lock_guard<std::mutex> guard(lock);
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace outlook_host
