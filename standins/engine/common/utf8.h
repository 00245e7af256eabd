#pragma once
// UTF-16 and UTF-8, for traces, control answers and pipe texts of the stand-ins.
#include <string>

namespace standins::engine {

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

} // namespace standins::engine
