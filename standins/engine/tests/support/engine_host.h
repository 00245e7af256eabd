#pragma once
// Test equipment: a private engine host started from its installed path, with a pipe,
// data folder, log folder and trace file of its own. The environment variables are set
// in this process too, so the library loaded here finds this host.
#include "tests/support/child_process.h"
#include "engine/common/control_client.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace standins::engine::tests {

class engine_host {
public:
    // Makes the names; starts the host unless `start_now` is false.
    explicit engine_host(bool start_now = true);
    ~engine_host();
    engine_host(const engine_host&) = delete;
    engine_host& operator=(const engine_host&) = delete;

    void start();
    void stop();

    // Runs a control command; the host's answer text. Fails the test when the host
    // rejects it.
    std::wstring control(const std::vector<std::wstring>& words) const;
    uint32_t try_control(const std::vector<std::wstring>& words, std::wstring* output = nullptr) const;
    // Waits until `count` library connections are registered with the host.
    bool wait_for_clients(unsigned count, DWORD timeout_ms = 30000) const;

    const std::wstring& pipe() const { return pipe_; }
    std::wstring data_folder() const { return data_.path(); } // ends with a backslash
    std::wstring quarantine_folder() const { return data_.path() + L"Quarantine\\"; }
    std::wstring log_folder() const { return logs_.path(); }
    std::wstring trace_path() const { return trace_.file(L"trace.txt"); }
    std::string trace_file_text() const;

private:
    std::wstring pipe_;
    test_support::temp_folder data_;
    test_support::temp_folder logs_;
    test_support::temp_folder trace_;
    HANDLE process_ = nullptr;
};

// File helpers for the tests.
void write_file(const std::wstring& path, const std::string& bytes);
bool file_exists(const std::wstring& path);
std::string read_file(const std::wstring& path);
// The test string inside some harmless bytes.
std::string infected_bytes();
std::wstring widen(const std::string& text);

} // namespace standins::engine::tests
