/*
 * Works out where the engine keeps its pipe, data, logs and trace by reading the process
 * environment first and, for some settings, falling back to a fixed name, a shell folder or the
 * registry. Nothing is cached, so each call sees the current environment. Unset and empty
 * variables count alike, and a folder that cannot be determined comes back as an empty string.
 */
#include "engine/common/environment.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

namespace standins::engine::environment {
namespace {

std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return path;
}

std::wstring without_trailing_backslash(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

} // namespace

std::wstring variable(const wchar_t* name)
{
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    // The first call returned the size with the terminator, this one returns the length without
    // it, hence the resize.
    n = GetEnvironmentVariableW(name, &value[0], n);
    value.resize(n);
    return value;
}

std::wstring full_pipe_name(const std::wstring& name)
{
    if (name.compare(0, 2, L"\\\\") == 0) return name;
    return L"\\\\.\\pipe\\" + name;
}

std::wstring pipe_name()
{
    std::wstring name = variable(L"DULMARIC_PIPE");
    return full_pipe_name(name.empty() ? L"Ebrenwold.Dulmaric.Engine" : name);
}

std::wstring data_folder()
{
    std::wstring folder = variable(L"DULMARIC_DATA");
    if (!folder.empty()) return without_trailing_backslash(folder);
    std::wstring base = known_folder(CSIDL_COMMON_APPDATA);
    return base.empty() ? std::wstring() : base + L"\\Ebrenwold\\Dulmaric";
}

std::wstring trace_path()
{
    return variable(L"DULMARIC_TRACE");
}

std::wstring log_folder()
{
    std::wstring folder = variable(L"DULMARIC_LOG_DIR");
    if (!folder.empty()) return without_trailing_backslash(folder);
    wchar_t company[256];
    DWORD size = sizeof(company);
    // The size is in bytes. A value of another type, or one too long for the buffer, makes the
    // call fail and the result empty.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaline\\Brand", L"Company", RRF_RT_REG_SZ, nullptr,
                     company, &size) != ERROR_SUCCESS ||
        company[0] == 0)
        return {};
    std::wstring base = known_folder(CSIDL_COMMON_APPDATA);
    return base.empty() ? std::wstring() : base + L"\\" + company + L"\\Logs";
}

std::vector<std::wstring> watch_folders()
{
    std::vector<std::wstring> out;
    std::wstring list = variable(L"DULMARIC_WATCH");
    size_t start = 0;
    // Empty items are dropped, so a;;b; gives a and b. After the last item, end + 1 passes the
    // length and stops the loop.
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        std::wstring item = list.substr(start, end - start);
        if (!item.empty()) out.push_back(without_trailing_backslash(item));
        start = end + 1;
    }
    return out;
}

unsigned long parent_pid_argument()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    unsigned long pid = 0;
    for (int i = 1; argv && i + 1 < argc; ++i) {
        // If the option is repeated the last one wins; text that is not a number reads as 0.
        if (std::wstring(argv[i]) == L"--parent-pid") pid = wcstoul(argv[i + 1], nullptr, 10);
    }
    LocalFree(argv);
    return pid;
}

} // namespace standins::engine::environment
