// Stand-in for the outside programs the product starts (browser, suite launcher,
// common tray, messaging helper): appends its own command line to the file named by
// STANDIN_RECORD_FILE as one UTF-8 line and exits (after STANDIN_RECORD_LINGER_MS when
// set). Without the variable it records nothing. Built twice: recorder.exe (console)
// and recorderw.exe (no console, for programs started through the shell).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "util/file_handle.h"

namespace {

const wchar_t record_variable[] = L"STANDIN_RECORD_FILE";
const DWORD sharing_retry_ms = 10000;

std::wstring environment_value(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    return std::wstring(buffer.data(), length < size ? length : 0);
}

std::string to_utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

// Append-only access makes each single write land whole at the end, so recorders
// started together never mix their lines.
HANDLE open_for_append(const std::wstring& path)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            GetTickCount64() - start > sharing_retry_ms)
            return file;
        Sleep(20);
    }
}

// With STANDIN_RECORD_LINGER_MS the recorder stays that long (at most a minute) after
// recording, as a program that is still running.
void linger()
{
    const std::wstring value = environment_value(L"STANDIN_RECORD_LINGER_MS");
    const unsigned long ms = value.empty() ? 0 : std::wcstoul(value.c_str(), nullptr, 10);
    if (ms) Sleep(ms < 60000 ? ms : 60000);
}

int record_command_line()
{
    const std::wstring path = environment_value(record_variable);
    if (path.empty()) return 0;
    std::wstring line = GetCommandLineW();
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n') c = L' '; // one call, one line
    const std::string bytes = to_utf8(line) + "\n";
    util::file_handle file(open_for_append(path));
    if (!file.valid()) return 1;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return 1;
    linger();
    return 0;
}

} // namespace

#ifdef RECORDER_WINDOWED
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return record_command_line();
}
#else
int main()
{
    return record_command_line();
}
#endif
