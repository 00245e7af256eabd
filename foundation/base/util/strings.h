#pragma once
// Small string operations shared by every subsystem.
#include <string>
#include <vector>

namespace util {

// Wide to narrow and back through the C library in the current C locale.
std::string to_narrow(const std::wstring& text);
std::wstring to_wide(const std::string& text);

bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);

// Case mapping of the characters of the single-byte range; others stay as they are.
std::wstring to_upper_w(const std::wstring& text);
std::wstring to_lower_w(const std::wstring& text);
void to_upper_in_place_w(std::wstring& text);
void to_lower_in_place_w(std::wstring& text);
bool iequals_w(const std::wstring& a, const std::wstring& b);

// Every occurrence of `from` is replaced, scanning on after each replacement.
void replace_all(std::string& text, const std::string& from, const std::string& to);
void replace_all_w(std::wstring& text, const std::wstring& from, const std::wstring& to);
std::string replace_all_copy(std::string text, const std::string& from, const std::string& to);

// Split at every delimiter character, keeping empty fields.
std::vector<std::string> split(const std::string& text, const std::string& delimiters);
// The runs between delimiter characters; empty tokens are skipped.
std::vector<std::wstring> tokenize_w(const std::wstring& text, const std::wstring& delimiters);

std::wstring trim_right(const std::wstring& text, const std::wstring& characters);
std::wstring trim(const std::wstring& text);
bool is_all_digits(const std::wstring& text);

// Text shown as text in HTML: & < > " ' written as character references.
std::wstring escape_html_w(const std::wstring& text);

// Text from outside made safe for one log line: control characters become "\r", "\n",
// "\t", "\0" or "\xNN" (bidirectional controls "\xNNNN"), so they can neither break the
// line, cut it short nor turn the rest of it around.
std::wstring escape_control_characters_w(const std::wstring& text);

// At most this many characters of one outside text go into a log line.
constexpr size_t max_logged_characters = 1024;
// Outside text (a command, a path, an engine's text) as a log line shows it: escaped as
// above and, when longer, its first max_logged_characters characters followed by
// " ... (N characters)", so that no sender can empty a size-limited log with one line.
std::wstring loggable_w(const std::wstring& text);

} // namespace util
