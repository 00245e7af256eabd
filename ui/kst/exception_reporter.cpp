/*
 * Turns the exception being handled into text, for the log or for a caller's own message. Both
 * public functions go through describe_exception_in_flight, which rethrows the exception to sort
 * it by type, so callers need not pass it. They make sure first that there is one, and swallow
 * failures that occur while the text is built.
 */
#include "kst/exception_reporter.h"

#include <windows.h>

#include <comdef.h>

#include <exception>
#include <string>

#include "replay/exception.h"
#include "replay/log.h"
#include "util/string_format.h"

namespace kst {
namespace {

struct described {
    const wchar_t* kind; // what the log line names before the text
    std::wstring text;
};

described describe_exception_in_flight()
{
    try {
        throw;
    } catch (const replay::exception_w& e) {
        return {L"exception: ", e.what_w()};
    } catch (const _com_error& e) {
        const wchar_t* message = e.ErrorMessage();
        // E_ACCESSDENIED, for example, ends in "(0x80070005)".
        return {L"_com_error: ", util::wstring_printf(L"%s (0x%08X)", message ? message : L"",
                                                      static_cast<unsigned>(e.Error()))};
    } catch (const std::exception& e) {
        return {L"exception: ", replay::log::line_to_wide(e.what(), CP_ACP)};
    } catch (...) {
        // An unknown type offers no text, so exception_text returns an empty string here.
        return {L"unhandled exception", std::wstring()};
    }
}

} // namespace

void report_exception(const char* context) noexcept
{
    try {
        std::wstring line = replay::log::line_to_wide(context ? context : "", CP_ACP) + L": ";
        // Outside a catch block a rethrow would end the process.
        if (std::current_exception()) {
            const described in_flight = describe_exception_in_flight();
            line += in_flight.kind + in_flight.text;
        } else {
            line += L"unhandled exception";
        }
        // Passed as an argument, so a percent sign in the exception's text is not read as a
        // format.
        replay::log_error_w(L"%s", line.c_str());
    } catch (...) {
    }
}

std::wstring exception_text() noexcept
{
    try {
        return std::current_exception() ? describe_exception_in_flight().text : std::wstring();
    } catch (...) {
        return std::wstring();
    }
}

} // namespace kst
