#pragma once
// The host's window: what a person sees of the stand-in (a status line with the Outlook
// version, the add-in's state and the stores, and the list of mails) and where commands
// arrive (WM_COPYDATA, dwData 0, UTF-16 text; the reply is 1 for done, 0 for refused) or
// are read from a script file.
#include <windows.h>

#include <string>
#include <vector>

#include "commands.h"

namespace outlook_host {

class host_window {
public:
    static constexpr const wchar_t* class_name = L"OutlookHostWindow";

    explicit host_window(command_runner& commands);
    ~host_window();
    host_window(const host_window&) = delete;
    host_window& operator=(const host_window&) = delete;

    HWND handle() const { return window_; }
    // Runs the script's commands in order; "sleep MS" lets the message loop run meanwhile.
    void start_script(std::vector<std::wstring> lines);
    // One command line from any source.
    bool execute(const std::wstring& line);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void continue_script();
    void refresh();
    void layout();

    command_runner& commands_;
    HWND window_ = nullptr;
    HWND status_ = nullptr;
    HWND list_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<std::wstring> script_;
    size_t next_line_ = 0;
};

} // namespace outlook_host
