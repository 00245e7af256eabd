#pragma once
// A test fixture over the installed add-in: the stand-in engine host and the Outlook host
// started for each test, commands to the host, the add-in connected with one POP3 store,
// and what the engine was asked to scan.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/tests/support/engine_host.h"
#include "tests/support/outlook_host_process.h"

namespace addin_test {

class installed_addin : public ::testing::Test {
protected:
    void SetUp() override { remove_addin_log(); }

    // Starts the host (the engine host first, unless a test holds it back) with the
    // environment variables added.
    void start(bool engine_running = true, const std::map<std::wstring, std::wstring>& environment = {})
    {
        engine_ = std::make_unique<standins::engine::tests::engine_host>(engine_running);
        host_ = std::make_unique<outlook_host>(environment);
    }

    void run(const std::vector<std::wstring>& commands)
    {
        for (const auto& command : commands) ASSERT_TRUE(host_->command(command)) << tray_test::utf8(command);
    }

    // Loads and connects the add-in with one POP3 store "POP".
    void connect_with_pop3_store(const std::wstring& version = L"12.0.0.6000")
    {
        run({L"version " + version, L"store POP kind=skPstUnicode account=pop3", L"load", L"connect"});
        ASSERT_TRUE(wait_for_line("connected")) << log_dump();
    }

    // The objects the engine was asked to scan, in order.
    std::vector<std::string> scanned_objects() const
    {
        std::vector<std::string> objects;
        const std::string text = engine_->trace_file_text();
        const std::string call = "DULM_scan_object(";
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            size_t start = text.find('"', at);
            size_t end = text.find('"', start + 1);
            if (start != std::string::npos && end != std::string::npos)
                objects.push_back(text.substr(start + 1, end - start - 1));
        }
        return objects;
    }

    std::unique_ptr<standins::engine::tests::engine_host> engine_;
    std::unique_ptr<outlook_host> host_;
};

} // namespace addin_test
