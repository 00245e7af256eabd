/*
 * Exercises the window_driver functions, and then the window_driver.exe tool, against real windows
 * owned by child processes. One child runs a hidden receiver window that turns arriving messages
 * into text lines; the other shows a message box and exits with its answer. The receiver writes
 * its record only after its window closes, so a test delivers its messages, posts WM_CLOSE last,
 * waits for the child to exit and only then compares the file with the expected lines. The
 * received list and registered_message are filled in the child process, not in the test's own.
 */
#include <windows.h>

#include <dbt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "window_driver.h"

#include <gtest/gtest.h>

namespace {

const DWORD patience_ms = 60000; // generous: a loaded machine starts processes slowly
const wchar_t registered_name[] = L"WINDOW_DRIVER_TEST_MSG";
// WM_APP numbers end at 0xBFFF and registered messages start at 0xC000, so this one cannot equal
// registered_message.
const UINT plain_message = WM_APP + 5;

// Reads raw wchar_t units in binary mode, so line ends and zero characters arrive unchanged. A
// file that cannot be opened gives the same empty string as an empty file.
std::wstring read_utf16(const std::wstring& path)
{
    std::wstring content;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return content;
    wchar_t c;
    while (fread(&c, sizeof(c), 1, file) == 1) content.push_back(c);
    fclose(file);
    return content;
}

// A final '\n' ends the last line instead of starting an empty one: "a\nb\n" gives two lines,
// while "a\n\nb" gives three with an empty one in the middle.
std::vector<std::wstring> split_lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The receiver records what reaches its window, one line per message, and writes the
// lines (UTF-16, '\n' between them) to a file when the window closes.
std::vector<std::wstring> received;
// Stays 0 until the receiver child registers the name; the window procedure tests for 0 first, or
// WM_NULL, which is also 0, would count as a match.
UINT registered_message = 0;

LRESULT CALLBACK receiver_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // The text has no terminating zero, so its length comes from cbData, two bytes per
        // character. It is copied here because lpData is valid only while the message is being
        // handled.
        received.push_back(L"copydata " + std::to_wstring(copy->dwData) + L" " +
                           std::to_wstring(copy->cbData) + L" " +
                           std::wstring(static_cast<const wchar_t*>(copy->lpData), copy->cbData / 2));
        // The answer carries the character count back to the sender: 6 bytes give 1003. The offset
        // keeps even an empty text's answer apart from the 0 that an unhandled message gives.
        return 1000 + copy->cbData / 2;
    }
    if (message != 0 && message == registered_message) {
        received.push_back(L"registered " + std::to_wstring(wparam) + L" " + std::to_wstring(lparam));
        return 0;
    }
    if (message == plain_message) {
        received.push_back(L"plain " + std::to_wstring(wparam) + L" " + std::to_wstring(lparam));
        return 0;
    }
    if (message == WM_DEVICECHANGE) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
        // lparam points to a header only for some events and can be 0, so the event and the
        // pointer are checked before the header is read. Other device changes, which Windows may
        // broadcast to top-level windows at any time, leave no line that would upset the
        // comparison.
        if ((wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE) && header &&
            header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
            received.push_back(L"volume " + std::to_wstring(wparam) + L" " +
                               std::to_wstring(volume->dbcv_unitmask) + L" " +
                               std::to_wstring(volume->dbcv_size));
        }
        return TRUE;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A process as the product's hidden windows are: args are the class name and the record file.
TEST_CHILD(receiver)
{
    // Windows gives the same number to each process of the session that registers this name. It is
    // fetched before the window exists, so no early message can be missed.
    registered_message = RegisterWindowMessageW(registered_name);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = receiver_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = args.at(0).c_str();
    if (!RegisterClassExW(&window_class)) return 2;
    if (!CreateWindowExW(0, args[0].c_str(), L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         window_class.hInstance, nullptr))
        return 3;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    std::wstring all;
    for (const auto& line : received) all += line + L"\n";
    FILE* file = _wfopen(args.at(1).c_str(), L"wb");
    if (!file) return 4;
    fwrite(all.data(), sizeof(wchar_t), all.size(), file);
    fclose(file);
    return 0;
}

// Shows one message box; args are its caption and text. Exits with the box's answer.
TEST_CHILD(message_box)
{
    // The error icon adds a second static control to the box, so reading the text has to tell the
    // two apart. IDOK becomes the exit code that the tests wait for.
    return MessageBoxW(nullptr, args.at(1).c_str(), args.at(0).c_str(), MB_OK | MB_ICONERROR);
}

// The process id keeps test programs running side by side from finding each other's windows;
// process 4120 gets window_driver_test_receiver_4120 for "receiver".
std::wstring unique_class(const wchar_t* what)
{
    return std::wstring(L"window_driver_test_") + what + L"_" + std::to_wstring(GetCurrentProcessId());
}

// Runs window_driver.exe from this program's folder; its standard output goes to `output`.
int run_tool(const std::wstring& arguments, const std::wstring& output_path, std::string& output)
{
    std::wstring folder = test_support::module_path();
    folder.erase(folder.find_last_of(L'\\') + 1);
    // The TRUE makes the file handle inheritable; together with the inherit flag of CreateProcessW
    // it lets the tool write to the file as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    std::wstring command = test_support::quote_argument(folder + L"window_driver.exe") + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(out);
    if (!started) return -1;
    CloseHandle(process.hThread);
    // Remains -1 when the tool overruns the time limit: the 99 given to TerminateProcess is not
    // read back.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, patience_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    output.clear();
    FILE* file = _wfopen(output_path.c_str(), L"rb");
    if (file) {
        char chunk[4096];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) output.append(chunk, got);
        fclose(file);
    }
    return static_cast<int>(code);
}

} // namespace

TEST(window_driver, reads_and_closes_a_message_box_of_another_process)
{
    const std::wstring caption = L"Driver caption \x00e9";
    const std::wstring text = L"First line \x65E5\x672C\nSecond line";
    test_support::child_process child("message_box", {caption, text});

    window_driver::message_box box;
    ASSERT_TRUE(window_driver::wait_for_message_box(child.id(), patience_ms, box));
    EXPECT_EQ(caption, box.caption);
    EXPECT_EQ(text, box.text);
    // Boxes of other processes are not taken for this one's.
    window_driver::message_box none;
    EXPECT_FALSE(window_driver::wait_for_message_box(GetCurrentProcessId(), 200, none));

    ASSERT_TRUE(window_driver::press_ok(box.window, patience_ms));
    EXPECT_EQ(IDOK, child.wait(patience_ms));
}

TEST(window_driver, messages_reach_a_window_of_another_process)
{
    test_support::temp_folder folder;
    const std::wstring class_name = unique_class(L"receiver");
    const std::wstring record = folder.file(L"received.txt");
    test_support::child_process child("receiver", {class_name, record});

    HWND window = window_driver::wait_for_window(class_name, child.id(), patience_ms);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, window_driver::find_window(class_name));
    EXPECT_EQ(nullptr, window_driver::find_window(class_name, GetCurrentProcessId()));
    EXPECT_EQ(nullptr, window_driver::find_window(class_name + L"_other"));

    // The literal is split after \x00df because a hex escape takes in as many hex digits as
    // follow, and the next letter, e, is one.
    const std::wstring command = L"/scan \"C:\\Gr\x00fc\x00df"
                                 L"e \x65E5\\file.txt\" ";
    const std::wstring with_zero(L"a\0b", 3);
    const std::wstring long_text(60000, L'\x0416');
    LRESULT answer = 0;
    ASSERT_TRUE(window_driver::send_copydata(window, command, 0, patience_ms, &answer));
    EXPECT_EQ(static_cast<LRESULT>(1000 + command.size()), answer);
    ASSERT_TRUE(window_driver::send_copydata(window, with_zero, 42, patience_ms));
    ASSERT_TRUE(window_driver::send_copydata(window, long_text, 0, patience_ms));
    ASSERT_TRUE(window_driver::send_copydata(window, L"", 0, patience_ms));
    // Bit 4 is drive E: and is recorded as 16; bit 25 further down is Z:, recorded as 33554432.
    ASSERT_TRUE(window_driver::send_volume_change(window, window_driver::volume_change::arrival, 1u << 4,
                                                  patience_ms));
    ASSERT_TRUE(window_driver::send_volume_change(window, window_driver::volume_change::removal, 1u << 25,
                                                  patience_ms));
    // Posted last: a sent message may overtake a posted one.
    ASSERT_TRUE(window_driver::post_registered_message(window, registered_name, 7, 9));
    ASSERT_TRUE(window_driver::post_message(window, plain_message, 1, 2));
    // Posted messages from one thread keep their order, so the window handles the two above before
    // it closes.
    ASSERT_TRUE(window_driver::post_message(window, WM_CLOSE));
    EXPECT_TRUE(window_driver::wait_until_gone(window, patience_ms));
    ASSERT_EQ(0, child.wait(patience_ms));

    const auto lines = split_lines(read_utf16(record));
    const std::wstring volume_size = std::to_wstring(sizeof(DEV_BROADCAST_VOLUME));
    const std::vector<std::wstring> expected = {
        L"copydata 0 " + std::to_wstring(command.size() * 2) + L" " + command,
        L"copydata 42 6 " + with_zero,
        L"copydata 0 120000 " + long_text,
        L"copydata 0 0 ",
        L"volume 32768 16 " + volume_size,
        L"volume 32772 33554432 " + volume_size,
        L"registered 7 9",
        L"plain 1 2",
    };
    // The loop below indexes both lists, so unequal lengths must end the test here.
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(expected[i] == lines[i]) << "line " << i << " differs"; // too long to print
    }
}

TEST(window_driver, command_line_front)
{
    test_support::temp_folder folder;
    const std::wstring class_name = unique_class(L"tool");
    const std::wstring record = folder.file(L"received.txt");
    const std::wstring output = folder.file(L"output.txt");
    std::string printed;
    test_support::child_process receiver("receiver", {class_name, record});
    const std::wstring target = L"--class " + class_name + L" --pid " + std::to_wstring(receiver.id()) +
                                L" --timeout " + std::to_wstring(patience_ms);

    EXPECT_EQ(0, run_tool(L"find " + target, output, printed));
    EXPECT_EQ(0,
              run_tool(L"copydata " + target + L" --data 0x10 --text \"/defs_update now\"", output, printed));
    EXPECT_EQ(0, run_tool(L"volume " + target + L" --arrival --drive e", output, printed));
    EXPECT_EQ(0, run_tool(L"post " + target + L" --registered " + registered_name + L" --wparam 3", output,
                          printed));
    EXPECT_EQ(0, run_tool(L"post " + target + L" --message " + std::to_wstring(WM_CLOSE), output, printed));
    ASSERT_EQ(0, receiver.wait(patience_ms));
    EXPECT_EQ(1, run_tool(L"find --class " + class_name + L" --timeout 100", output, printed));
    // An arrival without a drive is expected to give 2, distinct from the 1 for a window not
    // found.
    EXPECT_EQ(2, run_tool(L"volume " + target + L" --arrival", output, printed));

    const auto lines = split_lines(read_utf16(record));
    // 0x10 is recorded as 16, the 16 characters take 32 bytes, drive e becomes bit 4, or 16, and
    // the omitted lparam is 0.
    const std::vector<std::wstring> expected = {
        L"copydata 16 32 /defs_update now",
        L"volume 32768 16 " + std::to_wstring(sizeof(DEV_BROADCAST_VOLUME)),
        L"registered 3 0",
    };
    EXPECT_EQ(expected, lines);

    test_support::child_process box("message_box", {L"Tool caption", L"Tool text"});
    EXPECT_EQ(0, run_tool(L"msgbox --pid " + std::to_wstring(box.id()) + L" --ok --timeout " +
                              std::to_wstring(patience_ms),
                          output, printed));
    // run_tool collects standard error in the same file, so this also shows that nothing was
    // printed there.
    EXPECT_EQ("caption: Tool caption\ntext: Tool text\n", printed);
    EXPECT_EQ(IDOK, box.wait(patience_ms));
}
