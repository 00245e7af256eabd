#pragma once
// Unix programs from a test under Wine (unzip, ln, rm): Wine starts an ELF program given
// by its Z: path, but the process handle it returns is signalled at once, so a script
// run here reports its end through a file of its own.
#include <windows.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace test_support {

using unix_name_call = char*(CDECL*)(const wchar_t*);

// Wine's own export: the Unix path of a Windows path; null on Windows.
inline unix_name_call wine_unix_name()
{
    return reinterpret_cast<unix_name_call>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Empty on Windows or when Wine cannot name the path.
inline std::string unix_path(const std::wstring& path)
{
    const unix_name_call call = wine_unix_name();
    if (!call) return std::string();
    char* name = call(path.c_str());
    std::string text = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program and does not wait for it (its handle tells nothing).
inline bool start_unix(std::wstring command_line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Runs the shell text with /bin/sh and waits for its end; its exit code and what it
// printed (both streams), or -1 when it could not run or did not end in time.
inline int run_unix_script(const std::string& script, std::string& output, DWORD timeout_ms = 60000)
{
    temp_folder folder;
    const std::string out = unix_path(folder.file(L"out.txt"));
    const std::string status = unix_path(folder.file(L"status.txt"));
    if (out.empty() || status.empty()) return -1;
    write_all(folder.file(L"script.sh"), "{\n" + script + "\n} >'" + out + "' 2>&1\necho $? >'" + status +
                                             ".new'\nmv '" + status + ".new' '" + status + "'\n");
    const std::string script_path = unix_path(folder.file(L"script.sh"));
    if (!start_unix(L"Z:\\bin\\sh \"" + std::wstring(script_path.begin(), script_path.end()) + L"\""))
        return -1;
    const ULONGLONG start = GetTickCount64();
    while (GetFileAttributesW(folder.file(L"status.txt").c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() - start >= timeout_ms) return -1;
        Sleep(20);
    }
    output = read_all(folder.file(L"out.txt"));
    return std::stoi(read_all(folder.file(L"status.txt")));
}

// A Windows path quoted for the shell, as its Unix path.
inline std::string shell_quoted_path(const std::wstring& path)
{
    return "'" + unix_path(path) + "'";
}

} // namespace test_support
