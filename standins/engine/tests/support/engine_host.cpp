/*
 * Gives a test an engine process of its own and the means to steer it. The constructor picks a
 * fresh pipe name and publishes it, with the data, log and trace paths, in this process's
 * environment; start() launches the program and waits until it answers on that pipe. Commands then
 * go through a new control_client each time, and stop() asks the process to end before it resorts
 * to force. The free functions at the end prepare and inspect files for the tests.
 */
#include "engine/tests/support/engine_host.h"

#include "engine/common/eicar.h"
#include "engine/tests/support/engine_test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace standins::engine::tests {

engine_host::engine_host(bool start_now)
{
    static LONG counter = 0;
    // The process id keeps parallel test processes apart, the counter keeps hosts within one
    // process apart: the second host of process 4120 gets dulmaric-test-4120-2.
    pipe_ = L"dulmaric-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    // These values belong to the whole process, so the host built last sets them. They must be in
    // place before start() creates the child.
    SetEnvironmentVariableW(L"DULMARIC_PIPE", pipe_.c_str());
    SetEnvironmentVariableW(L"DULMARIC_DATA", data_.path().c_str());
    SetEnvironmentVariableW(L"DULMARIC_LOG_DIR", logs_.path().c_str());
    SetEnvironmentVariableW(L"DULMARIC_TRACE", trace_path().c_str());
    if (start_now) start();
}

engine_host::~engine_host()
{
    stop();
}

void engine_host::start()
{
    if (process_) return;
    std::wstring command = test_support::quote_argument(installed_folder() + L"DulmaricHost.exe") +
                           L" --parent-pid " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!test_support::create_process(command, false, CREATE_NO_WINDOW, nullptr, si, pi))
        throw std::runtime_error("cannot start the engine host");
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    if (!control_client(pipe_).wait_for_host(30000))
        throw std::runtime_error("the engine host did not come up");
}

void engine_host::stop()
{
    if (!process_) return;
    // A failed stop command is ignored here because the wait below decides whether the host has
    // ended.
    try {
        control_client(pipe_).run({L"stop"});
    } catch (const std::exception&) {
    }
    if (WaitForSingleObject(process_, 20000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the engine host did not stop";
        // The failure is only recorded, so the clean-up goes on and no process is left to disturb
        // later tests.
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    // A null handle makes a second stop() do nothing and lets start() run again with the same pipe
    // name and folders.
    process_ = nullptr;
}

uint32_t engine_host::try_control(const std::vector<std::wstring>& words, std::wstring* output) const
{
    return control_client(pipe_).run(words, output);
}

std::wstring engine_host::control(const std::vector<std::wstring>& words) const
{
    std::wstring output;
    uint32_t result = try_control(words, &output);
    std::wstring line;
    for (const auto& w : words) line += w + L" ";
    // EXPECT does not end the test: the caller still gets the output after a rejected command.
    EXPECT_EQ(0u, result) << "control " << std::string(line.begin(), line.end()) << ": "
                          << std::string(output.begin(), output.end());
    return output;
}

bool engine_host::wait_for_clients(unsigned count, DWORD timeout_ms) const
{
    ULONGLONG start = GetTickCount64();
    for (;;) {
        std::wstring n;
        // The count must match exactly, and a failed command counts as not yet. The clock is read
        // after the query, so even a time-out of 0 makes one attempt.
        if (try_control({L"clients"}, &n) == 0 && n == std::to_wstring(count)) return true;
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(20);
    }
}

std::string engine_host::trace_file_text() const
{
    return read_file(trace_path());
}

void write_file(const std::wstring& path, const std::string& bytes)
{
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

bool file_exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string read_file(const std::wstring& path)
{
    return test_support::read_shared(path, {});
}

std::string infected_bytes()
{
    return "harmless header bytes\r\n" + eicar_test_string() + "\r\ntrailing bytes";
}

std::wstring widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace standins::engine::tests
