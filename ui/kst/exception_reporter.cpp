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

std::wstring describe_exception_in_flight()
{
    try {
        throw;
    } catch (const replay::exception_w& e) {
        return std::wstring(L"exception: ") + e.what_w();
    } catch (const _com_error& e) {
        const wchar_t* message = e.ErrorMessage();
        return util::wstring_printf(L"_com_error: %s (0x%08X)", message ? message : L"",
                                    static_cast<unsigned>(e.Error()));
    } catch (const std::exception& e) {
        return L"exception: " + replay::log::line_to_wide(e.what(), CP_ACP);
    } catch (...) {
        return L"unhandled exception";
    }
}

} // namespace

void report_exception(const char* context) noexcept
{
    try {
        std::wstring line = replay::log::line_to_wide(context ? context : "", CP_ACP) + L": ";
        // Outside a catch block a rethrow would end the process.
        line += std::current_exception() ? describe_exception_in_flight() : L"unhandled exception";
        replay::log_error_w(L"%s", line.c_str());
    } catch (...) {
    }
}

} // namespace kst
