#pragma once
// Test equipment: the stand-in service started from its installed path, stopped with the
// object. With names, a service of the test's own with a trace file of its own (the
// variables are set in this process too, so the control client finds it). Without, the
// service of the installer's names: the one run_installed started for the test
// installation (its trace is the file of NORVIK_SERVICE_TRACE), or a new one.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace standins::service::tests {

struct service_names {
    std::wstring rpc_endpoint; // empty: the installer's
    std::wstring notice_pipe;
    std::wstring control_pipe;
};

// Names no other test program uses: the process id and a counter in each.
service_names private_names();

// Where tools/install lays the service and its control program; ends with a backslash.
std::wstring installed_folder();

class service_host {
public:
    explicit service_host(const service_names& names = {}, bool start_now = true);
    ~service_host();
    service_host(const service_host&) = delete;
    service_host& operator=(const service_host&) = delete;

    void start();
    void stop();
    // True while the service answers its control pipe.
    bool answering() const;
    // Runs a control command; the result code (0 done) and the answer text.
    unsigned control(const std::vector<std::wstring>& words, std::wstring* answer = nullptr) const;
    // Waits until `count` notice clients of the product ("*": any) are connected.
    bool wait_for_clients(const std::wstring& product, unsigned count, DWORD timeout_ms = 30000) const;

    const std::wstring& trace_path() const { return trace_path_; }
    // The trace's lines so far.
    std::vector<std::string> trace_lines() const;
    bool has_trace_line(const std::string& line) const;
    // Polls until the trace holds the line.
    bool wait_for_trace_line(const std::string& line, DWORD timeout_ms = 30000) const;

private:
    test_support::temp_folder folder_;
    std::wstring trace_path_;
    HANDLE process_ = nullptr;
};

} // namespace standins::service::tests
