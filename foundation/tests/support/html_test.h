#pragma once
// The basics of every test that drives the HTML engine: ASCII ids for messages, the
// message pump that delivers posted engine events, and a fixture that checks every
// element reference was given back. Tests that include it link qlhtml_test_client.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"

namespace test_support {

inline std::string narrow_ascii(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += static_cast<char>(c < 128 ? c : '?');
    return out;
}

// Runs the thread's pending messages (posted engine events included).
inline void pump_messages_now()
{
    MSG msg;
    for (int round = 0; round < 4; ++round) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Every test ends with as many element references handed out as it started with.
class html_test : public ::testing::Test {
protected:
    void SetUp() override { start_ = qlhtml_test::live_element_references(); }
    void TearDown() override
    {
        EXPECT_EQ(start_, qlhtml_test::live_element_references()) << "element references were not given back";
    }
    long start_references() const { return start_; }

private:
    long start_ = 0;
};

} // namespace test_support
