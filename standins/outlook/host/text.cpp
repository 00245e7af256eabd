/*
 * Converts between UTF-16 and UTF-8 by asking Windows for the size first and then filling a string
 * of that size. It also maps store kinds and account types to names and back through two tables
 * indexed by the value. Numbers outside a table pass through as digits in both directions, so 9
 * becomes "9" and "9" becomes 9 again.
 */
#include "text.h"

#include <windows.h>

#include <cwchar>

namespace outlook_host {
namespace {

// The position is the value, so skPstUnicode is 2; reordering the names changes their meaning.
const wchar_t* const store_kinds[] = {L"skUnknown",
                                      L"skPstAnsi",
                                      L"skPstUnicode",
                                      L"skPrimaryExchangeMailbox",
                                      L"skDelegateExchangeMailbox",
                                      L"skPublicFolders",
                                      L"skBCM"};
const wchar_t* const account_types[] = {L"POP3", L"IMAP", L"HTTP", L"Exchange", L"MAPI", L"LDAP", L"other"};

// The parameter type fixes the table at 7 names; a longer table needs this type and the bounds
// here and in value_of() changed together.
std::wstring name_of(const wchar_t* const (&names)[7], long value)
{
    return value >= 0 && value < 7 ? names[value] : std::to_wstring(value);
}

bool value_of(const wchar_t* const (&names)[7], const std::wstring& text, long& value)
{
    for (long i = 0; i < 7; ++i)
        if (_wcsicmp(text.c_str(), names[i]) == 0) return value = i, true;
    wchar_t* end = nullptr;
    // The number must reach the end of the text: "12x" stops at "x" and is refused. The value is
    // overwritten even when the result is false.
    value = std::wcstol(text.c_str(), &end, 10);
    return !text.empty() && !*end;
}

} // namespace

std::string utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring from_utf8(const std::string& bytes)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

std::wstring from_utf8_or_bytes(const std::string& bytes)
{
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    // A size of 0 means invalid UTF-8, except for empty input, which also gives 0.
    if (size > 0 || bytes.empty()) return from_utf8(bytes);
    std::wstring text;
    // Through unsigned char the byte 0xE9 becomes U+00E9; a signed char would give 0xFFE9.
    for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

std::wstring store_kind_name(long kind)
{
    return name_of(store_kinds, kind);
}

std::wstring account_type_name(long type)
{
    return name_of(account_types, type);
}

bool store_kind_value(const std::wstring& text, long& kind)
{
    return value_of(store_kinds, text, kind);
}

bool account_type_value(const std::wstring& text, long& type)
{
    return value_of(account_types, text, type);
}

} // namespace outlook_host
