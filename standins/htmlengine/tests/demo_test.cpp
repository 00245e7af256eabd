// The demo program in its own process, driven through the test channel as a black box.
#include <windows.h>

#include <string>

#include "tests/support/child_process.h"
#include "client/qlhtml_test_client.h"

#include <gtest/gtest.h>

namespace {

// Starts the demo program found beside the test executable, drives it from outside through its
// window and reads the results from dumps of its elements. demo_process owns the child and waits
// for its window, which the enumeration callback picks out and hands back through a context
// struct. A dump is a copy, so the test takes a new snapshot after its actions before it checks
// anything. Closing the window at the end must make the child exit with code 0.
struct enum_context {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_demo(HWND hwnd, LPARAM param)
{
    auto* context = reinterpret_cast<enum_context*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    // The process id rules out a demo started by someone else, and the class name rules out other
    // windows of the same process.
    if (process == context->process && std::wstring(name) == L"qlhtml demo window") {
        context->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

class demo_process {
public:
    demo_process()
    {
        std::wstring program = test_support::module_path();
        program = program.substr(0, program.find_last_of(L'\\') + 1) + L"qlhtml_demo.exe";
        // The quotes keep a path with spaces together. CreateProcessW may write to the command
        // line, so it gets a buffer of its own.
        std::wstring command = L"\"" + program + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                           &info_))
            CloseHandle(info_.hThread);
    }
    ~demo_process()
    {
        if (!info_.hProcess) return;
        // A wait of 0 only asks whether the child is still running; after a failed assertion it
        // may be, and must not outlive the test.
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 9);
        CloseHandle(info_.hProcess);
    }
    // A copy would close the same process handle twice.
    demo_process(const demo_process&) = delete;
    demo_process& operator=(const demo_process&) = delete;

    HWND window()
    {
        // The window appears some time after the process starts, so this polls: 600 rounds of 50
        // ms give about 30 seconds. Without a child it returns null at once.
        for (int i = 0; i < 600 && info_.hProcess; ++i) {
            enum_context context{info_.dwProcessId, nullptr};
            EnumWindows(find_demo, reinterpret_cast<LPARAM>(&context));
            if (context.found) return context.found;
            Sleep(50);
        }
        return nullptr;
    }
    DWORD wait_exit()
    {
        // 99 remains when the child does not end in time, so a timeout cannot pass for exit code
        // 0.
        DWORD code = 99;
        if (WaitForSingleObject(info_.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
};

// The options of the list "#rows" (the gallery has other lists too).
size_t rows_in(const std::vector<qlhtml_test::dumped_element>& dump)
{
    size_t n = 0;
    for (size_t i = 0; i < dump.size(); ++i) {
        if (!dump[i].has_attribute("id") || dump[i].attribute("id") != L"rows") continue;
        // The dump is flat, so the list's content is the run of deeper entries after it. With the
        // list at depth 4, an option at depth 5 counts and one at depth 6 does not.
        for (size_t k = i + 1; k < dump.size() && dump[k].depth > dump[i].depth; ++k)
            if (dump[k].depth == dump[i].depth + 1 && dump[k].tag == "option") ++n;
    }
    return n;
}

} // namespace

TEST(demo, adds_selects_and_removes_rows_driven_from_another_process)
{
    demo_process demo;
    HWND window = demo.window();
    ASSERT_NE(nullptr, window);

    std::vector<qlhtml_test::dumped_element> dump = qlhtml_test::snapshot(window);
    ASSERT_EQ(2u, rows_in(dump));
    EXPECT_EQ(L"Ready", qlhtml_test::find_by_id(dump, L"status")->text);

    ASSERT_TRUE(qlhtml_test::set_value(window, L"#new-text", L"third"));
    ASSERT_TRUE(qlhtml_test::click(window, L"#upper"));
    ASSERT_TRUE(qlhtml_test::click(window, L"#add"));
    dump = qlhtml_test::snapshot(window);
    EXPECT_EQ(3u, rows_in(dump));
    EXPECT_EQ(L"Added: THIRD", qlhtml_test::find_by_id(dump, L"status")->text);

    ASSERT_TRUE(qlhtml_test::click(window, L"option[value=THIRD]"));
    dump = qlhtml_test::snapshot(window);
    EXPECT_EQ(L"Selected: THIRD", qlhtml_test::find_by_id(dump, L"status")->text);
    EXPECT_EQ(L"THIRD", qlhtml_test::find_by_id(dump, L"rows")->value);

    // The menu item removes the row the menu was opened for, although THIRD is the selected one.
    ASSERT_TRUE(qlhtml_test::right_click(window, L"option[value='First row']"));
    ASSERT_TRUE(qlhtml_test::click(window, L"#row-menu li"));
    dump = qlhtml_test::snapshot(window);
    EXPECT_EQ(2u, rows_in(dump));
    EXPECT_EQ(L"Removed: First row", qlhtml_test::find_by_id(dump, L"status")->text);

    ASSERT_TRUE(qlhtml_test::click(window, L"#toggle"));
    ASSERT_TRUE(qlhtml_test::click(window, L"#about"));
    dump = qlhtml_test::snapshot(window);
    EXPECT_FALSE(qlhtml_test::find_by_id(dump, L"rows")->visible);
    EXPECT_EQ(L"Show list", qlhtml_test::find_by_id(dump, L"toggle")->text);
    EXPECT_EQ(L"Link: about.html", qlhtml_test::find_by_id(dump, L"status")->text);

    // Posting does not wait for the other process to handle the message; wait_exit does the
    // waiting, with a limit.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, demo.wait_exit());
}
