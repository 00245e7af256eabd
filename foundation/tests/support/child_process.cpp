/*
 * Lets a test executable start itself again in a named child mode, and provides temporary folders
 * that clean up after themselves. Child bodies are registered by name in one map. child_process
 * starts the same module with "--child", the name and the arguments; in the new process
 * run_child_if_requested finds the body, runs it and returns its result, which wait() reads back
 * as the exit code.
 */
#include "tests/support/child_process.h"

#include <shellapi.h>

#include <map>
#include <stdexcept>

namespace test_support {
namespace {

// A static inside the function is built on first use, so registrations made by static objects in
// other source files work whatever order they are initialized in.
std::map<std::string, child_function>& registry()
{
    static std::map<std::string, child_function> children;
    return children;
}

std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

std::string narrow_ascii(const std::wstring& s)
{
    std::string r;
    for (wchar_t c : s) r.push_back(static_cast<char>(c));
    return r;
}

// The folder must end in a backslash, because the pattern and the names are appended directly.
// Failures are ignored, and what cannot be deleted stays behind.
void delete_tree(const std::wstring& folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = folder + name;
            // Tested before the directory flag, since a link to a folder carries both; entering it
            // would delete files outside the tree.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryW(full.c_str()); // a link: never entered
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                delete_tree(full + L"\\");
            else {
                // A read-only file cannot be deleted, so its attributes are reset first.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        // An open search handle would keep the folder from being removed below.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

child_registration::child_registration(const char* name, child_function body)
{
    // A name registered twice keeps the later body.
    registry()[name] = body;
}

// Returns -1 when no child mode was asked for, 97 for an unknown name, 98 when the body threw, and
// otherwise the body's own result.
int run_child_if_requested()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return -1;
    int result = -1;
    if (argc >= 3 && std::wstring(argv[1]) == L"--child") {
        auto it = registry().find(narrow_ascii(argv[2]));
        if (it == registry().end()) {
            result = 97;
        } else {
            std::vector<std::wstring> args(argv + 3, argv + argc);
            try {
                result = it->second(args);
            } catch (...) {
                result = 98;
            }
        }
    }
    // The argument strings live in this one block; args holds copies.
    LocalFree(argv);
    return result;
}

std::wstring module_path()
{
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
    return std::wstring(buffer, n);
}

std::wstring quote_argument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Doubles the backslashes before the quote and adds one to escape it: a single backslash
        // and a quote come out as three backslashes and a quote.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote comes next, so trailing backslashes are doubled or they would escape it.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// Takes the command line as a changeable string because CreateProcessW may write into it.
bool create_process(std::wstring& command_line, bool inherit_handles, DWORD flags, void* environment,
                    STARTUPINFOW& startup, PROCESS_INFORMATION& process)
{
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, inherit_handles ? TRUE : FALSE, flags,
                           environment, nullptr, &startup, &process))
            return true;
        const DWORD error = GetLastError();
        // Only ERROR_INTERNAL_ERROR is retried, up to five attempts with pauses of 200, 400, 600
        // and 800 ms. The error is set again so that the caller can read it.
        if (error != ERROR_INTERNAL_ERROR || attempt == 5) {
            SetLastError(error);
            return false;
        }
        Sleep(200 * attempt);
    }
}

child_process::child_process(const std::string& name, const std::vector<std::wstring>& args)
{
    std::wstring cmd = quote_argument(module_path()) + L" --child " + widen(name);
    for (const auto& a : args) cmd += L" " + quote_argument(a);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!create_process(cmd, false, 0, nullptr, si, pi))
        throw std::runtime_error("cannot start child " + name);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
}

child_process::~child_process()
{
    if (process_) {
        // Reached with a running child when a test leaves early; the child is ended so that it
        // does not stay behind.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        CloseHandle(process_);
    }
}

int child_process::wait(DWORD timeout_ms)
{
    if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 99);
        // Termination completes asynchronously, so this gives the process time to be really gone.
        WaitForSingleObject(process_, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

temp_folder::temp_folder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    for (;;) {
        // The interlocked counter gives each folder of this process its own number, and a leftover
        // of the same name only leads to the next one. The trailing backslash is what delete_tree
        // needs.
        path_ = std::wstring(base) + L"nt" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create temp folder");
    }
}

temp_folder::~temp_folder()
{
    delete_tree(path_);
}

} // namespace test_support
