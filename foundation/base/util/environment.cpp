/*
 * Reads a variable in two calls: the first gives the size with terminator, the second the length
 * without; a value grown in between yields empty.
 */
#include "util/environment.h"

#include <windows.h>

#include <vector>

namespace util {

std::wstring environment_value(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    return length < size ? std::wstring(buffer.data(), length) : std::wstring();
}

} // namespace util
