/*
 * Builds the text of narrow and wide exceptions when it is asked for. The narrow what() calls the
 * virtual category() and message(), so a wide exception's overrides feed it; these run narrow()
 * first, which fills the base strings from the wide ones. Results are kept in mutable members, so
 * the const calls write to the object, and a pointer from what() holds until the next call or the
 * object's end.
 */
#include "replay/exception.h"

#include <windows.h>

#include "replay/unicode.h"

namespace replay {

const char* exception::what() const noexcept
{
    try {
        what_ = category() + "[" + message() + "]";
        return what_.c_str();
    } catch (...) {
        return "[exception text unavailable]";
    }
}

std::string exception::message() const
{
    return message_;
}

std::string exception::category() const
{
    return category_;
}

void exception::append_category(const char* name)
{
    // The dot goes between names only: "unicode" and then "invalid_codepage" give
    // "unicode.invalid_codepage".
    if (!category_.empty()) category_ += ".";
    category_ += name;
}

namespace {

// Last resort when the code-page conversion itself fails: keep ASCII, mark the rest.
std::string narrow_fallback(const std::wstring& text) noexcept
{
    std::string out;
    try {
        out.reserve(text.size());
        for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    } catch (...) {
    }
    return out;
}

std::string to_ansi(const std::wstring& text) noexcept
{
    try {
        return unicode::to_multibyte(text, CP_ACP, false);
    } catch (...) {
        return narrow_fallback(text);
    }
}

} // namespace

// Overwrites both base strings, so a wide class must extend its category through
// append_category_w.
void exception_w::narrow() const noexcept
{
    if (narrowed_) return;
    category_ = to_ansi(category_w_);
    message_ = to_ansi(message_w_);
    narrowed_ = true;
}

const char* exception_w::what() const noexcept
{
    narrow();
    return exception::what();
}

std::string exception_w::message() const
{
    narrow();
    return message_;
}

std::string exception_w::category() const
{
    narrow();
    return category_;
}

const wchar_t* exception_w::what_w() const noexcept
{
    try {
        what_w_ = category_w() + L"[" + message_w() + L"]";
        return what_w_.c_str();
    } catch (...) {
        return L"[exception text unavailable]";
    }
}

std::wstring exception_w::message_w() const
{
    return message_w_;
}

std::wstring exception_w::category_w() const
{
    return category_w_;
}

void exception_w::append_category_w(const wchar_t* name)
{
    if (!category_w_.empty()) category_w_ += L".";
    category_w_ += name;
    // Makes the next narrow view convert again, now with the added name.
    narrowed_ = false;
}

} // namespace replay
