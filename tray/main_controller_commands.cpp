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

// At most this many characters of a command are logged: any process can send one, and a
// huge line would empty the size-limited log at once.
constexpr size_t logged_command_length = 1024;

// The command as its log lines show it: control characters escaped, so that it cannot
// forge or cut a line, and at most its first logged_command_length characters followed by
// " ... (N characters)".
std::wstring loggable(const std::wstring& text)
{
    if (text.size() <= logged_command_length) return util::escape_control_characters_w(text);
    size_t length = logged_command_length;
    // A surrogate pair is never cut in two.
    if (text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    return util::escape_control_characters_w(text.substr(0, length)) + L" ... (" +
           std::to_wstring(text.size()) + L" characters)";
}

} // namespace

bool main_controller::perform_command(const std::wstring& command_line)
{
    if (command_line.empty()) return false;
    log_detail_w(L"processing command line: %s", loggable(command_line).c_str());
    const std::wstring word = util::to_lower_w(first_word(command_line));
    if (word == L"/quit") {
        PostQuitMessage(0);
        return true;
    }
    if (word == L"/msg") {
        show_tray_notification(L"This is a test message. Have a nice day.");
        return true;
    }
    replay::log_info_w(L"specified command is not recognized: %s", loggable(word).c_str());
    return false;
}
