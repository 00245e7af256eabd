#pragma once
// Texts of system error codes in the user's language.
#include <string>

namespace util {

// FormatMessageA text without its trailing line break; empty when the system has none.
std::string system_error_text(unsigned long code);

// FormatMessageW text with its line break kept; empty when the system has none.
std::wstring format_system_error(unsigned long code);

// FormatMessageW text without its trailing line break, for messages that go on after it.
std::wstring system_error_text_w(unsigned long code);

// The same with each "%1" of the text replaced by `insert` (the file or folder the
// failure is about): some texts name their subject that way ("Bad EXE format for %1.").
std::wstring system_error_text_w(unsigned long code, const std::wstring& insert);

} // namespace util
