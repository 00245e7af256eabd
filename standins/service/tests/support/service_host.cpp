#include "service/tests/support/service_host.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "service/common/control_client.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace standins::service::tests {

service_names private_names()
{
    // The counter separates calls within one process and the id separates processes: the second
    // call in process 4120 gives "4120-2".
    static LONG counter = 0;
    const std::wstring unique =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
    // The RPC endpoint takes the short form "\pipe\name", while the other two are full paths for
    // opening a pipe.
    return {L"\\pipe\\service-test-" + unique, L"\\\\.\\pipe\\service-test-notices-" + unique,
            L"\\\\.\\pipe\\service-test-control-" + unique};
}

std::wstring installed_folder()
{
    wchar_t programs[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, programs)))
        throw std::runtime_error("no program files folder");
    return std::wstring(programs) + L"\\NorvikAntiVirus\\Service\\";
}

service_host::service_host(const service_names& names, bool start_now)
{
    // An empty name leaves the variable as it was, so a value already in the environment stays in
    // force.
    auto set = [](const wchar_t* variable, const std::wstring& value) {
        if (!value.empty()) SetEnvironmentVariableW(variable, value.c_str());
    };
    set(L"NORVIK_SERVICE_ENDPOINT", names.rpc_endpoint);
    set(L"NORVIK_SERVICE_NOTICE_PIPE", names.notice_pipe);
    set(L"NORVIK_SERVICE_CONTROL", names.control_pipe);
    wchar_t inherited[MAX_PATH] = {};
    // Without a control name the service may be one that already runs, so its trace file is kept
    // if the environment names one.
    if (names.control_pipe.empty() &&
        GetEnvironmentVariableW(L"NORVIK_SERVICE_TRACE", inherited, MAX_PATH) > 0) {
        trace_path_ = inherited;
    } else {
        trace_path_ = folder_.file(L"service-trace.txt");
        SetEnvironmentVariableW(L"NORVIK_SERVICE_TRACE", trace_path_.c_str());
    }
    if (start_now) start();
}

service_host::~service_host()
{
    stop();
}

bool service_host::answering() const
{
    // Getting a reply is what counts here, not its result code; an exception means that nobody
    // answered.
    try {
        control_client().run({L"clients"});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void service_host::start()
{
    // A running service is used as it is. process_ then stays as it was, null if this object
    // started none.
    if (answering()) return;
    std::wstring command = test_support::quote_argument(installed_folder() + L"NorvikService.exe") +
                           L" --parent-pid " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!test_support::create_process(command, false, CREATE_NO_WINDOW, nullptr, startup, process))
        throw std::runtime_error("cannot start the stand-in service");
    CloseHandle(process.hThread);
    // A handle is left over when an earlier process ended without a call of stop.
    if (process_) CloseHandle(process_);
    process_ = process.hProcess;
    if (!control_client().wait_for_service(30000))
        throw std::runtime_error("the stand-in service did not come up");
}

void service_host::stop()
{
    // The command fails when the service is already gone, which is no error here, so stop may be
    // called twice.
    try {
        control_client().run({L"stop"});
    } catch (const std::exception&) {
    }
    // One it did not start ends when its control pipe is gone.
    bool ended = true;
    // An own process gets 20 s to end by itself and is then terminated, so that it does not
    // outlive the test.
    if (process_) {
        ended = WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(process_, 99);
        CloseHandle(process_);
        process_ = nullptr;
    } else {
        // 400 rounds of 50 ms make at least 20 s as well.
        for (int i = 0; i < 400 && answering(); ++i) Sleep(50);
        ended = !answering();
    }
    // Reported as a test failure and not thrown, because the destructor calls this too.
    if (!ended) ADD_FAILURE() << "the stand-in service did not stop";
}

unsigned service_host::control(const std::vector<std::wstring>& words, std::wstring* answer) const
{
    return control_client().run(words, answer);
}

bool service_host::wait_for_clients(const std::wstring& product, unsigned count, DWORD timeout_ms) const
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        std::wstring answer;
        // The count must match exactly, so more clients than asked for also keep it waiting. The
        // check comes before the time limit, so a limit of 0 still gives one try.
        if (control({L"clients", product}, &answer) == 0 && answer == std::to_wstring(count)) return true;
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(20);
    }
}

std::vector<std::string> service_host::trace_lines() const
{
    std::vector<std::string> lines;
    std::istringstream text(test_support::read_shared(trace_path(), {}));
    std::string line;
    while (std::getline(text, line)) {
        // The lines end in CR LF and getline removes just the LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool service_host::has_trace_line(const std::string& line) const
{
    for (const auto& l : trace_lines()) {
        if (l == line) return true;
    }
    return false;
}

bool service_host::wait_for_trace_line(const std::string& line, DWORD timeout_ms) const
{
    const ULONGLONG start = GetTickCount64();
    while (!has_trace_line(line)) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(20);
    }
    return true;
}

} // namespace standins::service::tests
