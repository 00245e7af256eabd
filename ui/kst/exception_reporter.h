#pragma once
// The library's reporter of caught exceptions, used by every exported function and every
// interface operation.

namespace kst {

// Inside a catch block: logs at the error level the context, ": " and the exception in
// flight ("exception: <text>", "_com_error: <message> (0x<code>)" or "unhandled
// exception"). Never throws.
void report_exception(const char* context) noexcept;

} // namespace kst
