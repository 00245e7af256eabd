// The tray's command line: the first instance's own, and each one a later instance
// forwards.
#include "main_controller.h"

#include <cwctype>

#include "replay/log.h"
#include "tray_log.h"
#include "util/strings.h"

namespace {

// The run of characters up to the first white space, leading white space skipped.
std::wstring first_word(const std::wstring& line)
{
    size_t begin = 0;
    while (begin < line.size() && std::iswspace(line[begin])) ++begin;
    size_t end = begin;
    while (end < line.size() && !std::iswspace(line[end])) ++end;
    return line.substr(begin, end - begin);
}

} // namespace

bool main_controller::perform_command(const std::wstring& command_line)
{
    if (command_line.empty()) return false;
    // Any process can send a command line: it must not forge or cut log lines.
    log_detail_w(L"processing command line: %s", util::escape_control_characters_w(command_line).c_str());
    const std::wstring word = util::to_lower_w(first_word(command_line));
    if (word == L"/quit") {
        PostQuitMessage(0);
        return true;
    }
    if (word == L"/msg") {
        show_tray_notification(L"This is a test message. Have a nice day.");
        return true;
    }
    replay::log_info_w(L"specified command is not recognized: %s",
                       util::escape_control_characters_w(word).c_str());
    return false;
}
