#pragma once
// Base of the tests that drive the installed host program: each test starts and ends with
// a clean user state and reads the anti-virus edition's names.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "config/folders.h"
#include "tests/support/installed_tray.h"

namespace ui_test {

// The host program of an edition's installation.
inline std::wstring host_program(const tray_test::edition& e)
{
    return e.program_folder + L"uihost.exe";
}

class installed_host_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        config::init_module(GetModuleHandleW(nullptr));
    }
    void TearDown() override { tray_test::reset_user_state(); }
};

} // namespace ui_test
