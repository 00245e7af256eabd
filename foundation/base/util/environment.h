#pragma once
// The process's environment variables.
#include <string>

namespace util {

// The value of an environment variable; empty when it is not set.
std::wstring environment_value(const wchar_t* name);

} // namespace util
