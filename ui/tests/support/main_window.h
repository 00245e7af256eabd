#pragma once
// Small helpers of the black-box tests of the main window: the library's log and its
// lines of one process, and the main window in the host's frame.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "tests/support/navigation.h"
#include "tests/support/installed_tray.h"
#include "window_driver.h"

namespace ui_test {

inline std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

// The library's log of the edition ("Configurator").
inline std::wstring library_log(const tray_test::edition& e)
{
    return e.user_folder + L"Logs\\Configurator.log.txt";
}

// A log line's text as the process with the id writes it.
inline std::string in_process(DWORD pid, const std::string& text)
{
    return "[" + std::to_string(pid) + "] " + text;
}

constexpr DWORD main_window_wait_ms = 60000;

// The view's window inside the host program's frame; null when it did not come in time or
// the host ended.
inline HWND view_in_frame(const tray_test::tray_process& host, const tray_test::edition& e)
{
    HWND frame = window_driver::wait_for_window(L"UIHostFrame", host.id(), main_window_wait_ms);
    if (!frame) return nullptr;
    // The frame exists before the host has made the view inside it.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        HWND view = FindWindowExW(frame, nullptr, (e.display_name + L" Window Class").c_str(), nullptr);
        if (view || GetTickCount64() - start >= main_window_wait_ms || !host.running()) return view;
        Sleep(20);
    }
}

// Polls the view's document until the condition holds; the last document read.
inline std::vector<qlhtml_test::dumped_element>
wait_for_document(HWND view,
                  const std::function<bool(const std::vector<qlhtml_test::dumped_element>&)>& condition)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        std::vector<qlhtml_test::dumped_element> document = qlhtml_test::snapshot(view);
        if (condition(document) || GetTickCount64() - start >= main_window_wait_ms) return document;
        Sleep(100);
    }
}

// Closes the host as its user would; its exit code.
inline int close_host(tray_test::tray_process& host, DWORD* took_ms = nullptr)
{
    const ULONGLONG start = GetTickCount64();
    window_driver::post_message(window_driver::find_window(L"UIHostFrame", host.id()), WM_CLOSE);
    const int code = host.wait(main_window_wait_ms);
    if (took_ms) *took_ms = static_cast<DWORD>(GetTickCount64() - start);
    return code;
}

} // namespace ui_test
