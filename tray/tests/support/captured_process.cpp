/*
 * Starts a program with a merged environment, waits for it up to a time limit and returns its exit
 * code with all it printed. Both output streams go to one inheritable file handle, so their text
 * stays in the order written and no pipe can fill up and block the child. The environment is built
 * first, the parent's handle is closed straight after the start, and the file is read back only
 * once the wait is over.
 */
#include "captured_process.h"

#include <stdexcept>
#include <vector>

#include "child_process.h"

namespace tray_test {
namespace {

std::wstring upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

std::string read_file(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[8192];
    // At the end of the file ReadFile succeeds with zero bytes, so the loop needs the count as
    // well as the return value.
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

} // namespace

std::wstring environment_block(const std::map<std::wstring, std::wstring>& environment)
{
    // Names compare without case, as Windows does.
    std::map<std::wstring, std::wstring> names;
    std::map<std::wstring, std::wstring> variables;
    LPWCH current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose name is
        // "=C:" and begins with the separator itself.
        const size_t equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        const std::wstring name = text.substr(0, equals);
        names[upper(name)] = name;
        variables[upper(name)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(current);
    for (const auto& change : environment) {
        names[upper(change.first)] = change.first;
        variables[upper(change.first)] = change.second;
    }
    std::wstring block;
    for (const auto& variable : variables) block += names[variable.first] + L"=" + variable.second + L'\0';
    block += L'\0';
    return block;
}

captured_result run_captured(const std::wstring& command_line,
                             const std::map<std::wstring, std::wstring>& environment, DWORD timeout_ms)
{
    test_support::temp_folder folder;
    const std::wstring output_path = folder.file(L"output.txt");
    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, CREATE_ALWAYS, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the output file");

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line buffer, so it gets a copy that can be
    // changed.
    std::wstring command = command_line;
    std::wstring block = environment_block(environment);
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, &block[0], nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) throw std::runtime_error("cannot start the program");
    CloseHandle(process.hThread);

    captured_result result;
    // On a timeout exit_code keeps its -1; the 99 given to TerminateProcess is not reported.
    // Termination is asynchronous, hence the second wait before the output is read.
    if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result.exit_code = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);
    result.output = read_file(output_path);
    return result;
}

} // namespace tray_test
