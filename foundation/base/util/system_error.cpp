/*
 * Looks up system error codes through FormatMessage, which allocates the text itself; a small
 * holder frees that block once the text has been copied into a string. The wide functions build on
 * each other: the raw text, then the one without line break, then the one with its "%1" filled in.
 * A code without a text gives an empty string all the way up.
 */
#include "util/system_error.h"

#include <windows.h>

namespace util {

namespace {

const DWORD user_default_language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT); // 1024

// Frees what FormatMessage allocated.
template <class Char> struct local_text {
    Char* text = nullptr;
    // LocalFree ignores null, so a failed lookup needs no special case.
    ~local_text() { LocalFree(text); }
};

} // namespace

std::string system_error_text(unsigned long code)
{
    local_text<char> buffer;
    // With ALLOCATE_BUFFER the function stores a pointer through this argument, hence the address
    // and the cast. IGNORE_INSERTS leaves "%1" in the text, as no arguments are passed.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, user_default_language, reinterpret_cast<char*>(&buffer.text), 0, nullptr);
    if (length == 0 || !buffer.text) return std::string();
    std::string text(buffer.text, length);
    // Not every system ends its texts with CR LF: drop whatever line break is there.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::wstring format_system_error(unsigned long code)
{
    local_text<wchar_t> buffer;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, user_default_language, reinterpret_cast<wchar_t*>(&buffer.text), 0, nullptr);
    if (length == 0 || !buffer.text) return std::wstring();
    return std::wstring(buffer.text, length);
}

std::wstring system_error_text_w(unsigned long code)
{
    std::wstring text = format_system_error(code);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return text;
}

std::wstring system_error_text_w(unsigned long code, const std::wstring& insert)
{
    std::wstring text = system_error_text_w(code);
    // The search goes on behind the insert, so a "%1" within a file name is not replaced again.
    for (size_t at = text.find(L"%1"); at != std::wstring::npos; at = text.find(L"%1", at + insert.size()))
        text.replace(at, 2, insert);
    return text;
}

} // namespace util
