#pragma once
// The library's reporter of caught exceptions, used by every exported function and every
// interface operation.

#include <string>

namespace kst {

// Inside a catch block: logs at the error level the context, ": " and the exception in
// flight ("exception: <text>", "_com_error: <message> (0x<code>)" or "unhandled
// exception"). Never throws.
void report_exception(const char* context) noexcept;

// Inside a catch block: the text of the exception in flight (what(), a COM error's message
// and code), without a context. Never throws.
std::wstring exception_text() noexcept;

} // namespace kst
