#pragma once
// The host's command language, shared by its script file and WM_COPYDATA. One command a
// line; words are separated by blanks, "double quotes" group, key=value words carry
// options. See README.md for the commands.
#include <windows.h>

#include <string>
#include <vector>

#include "addin_driver.h"
#include "automation_object.h"

namespace outlook_host {

// The words of a command line.
std::vector<std::wstring> split_command(const std::wstring& line);

class command_runner {
public:
    command_runner();

    // Runs one command; false with the reason in `error` when it is wrong or fails.
    // "sleep" and "quit" are the window's, not handled here.
    bool run(const std::vector<std::wstring>& words, std::wstring& error);

    std::wstring addin_state() const { return driver_.state(); }
    // The message loop's figures, for "stats": one dispatched message, or one "fire" command
    // (the add-in's event handlers run on the host's thread meanwhile).
    void record_dispatch(double milliseconds);
    void record_events(double milliseconds);

private:
    bool add_store(const std::vector<std::wstring>& words, std::wstring& error);
    bool add_mail(const std::vector<std::wstring>& words, std::wstring& error);
    bool fire(const std::vector<std::wstring>& words, std::wstring& error);
    bool fail(const std::vector<std::wstring>& words, std::wstring& error);
    bool dump(const std::vector<std::wstring>& words, std::wstring& error);
    bool edit_attachments(const std::vector<std::wstring>& words, std::wstring& error);
    bool add_recipient(const std::vector<std::wstring>& words, std::wstring& error);

    IDispatchPtr application_;
    addin_driver driver_;
    unsigned long long dispatched_ = 0;
    double longest_dispatch_ms_ = 0;
    double longest_events_ms_ = 0;
};

} // namespace outlook_host
