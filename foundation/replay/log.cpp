#include "replay/log.h"

#include <comdef.h>

#include <cstdarg>
#include <exception>
#include <memory>

#include "replay/log_dispatcher.h"
#include "replay/mutex.h"
#include "replay/scope.h"
#include "replay/unicode.h"
#include "util/string_format.h"

namespace replay {
namespace {

constexpr int info_level = 0;
constexpr int error_level = 3;

// The front-end lock and the process's dispatcher.
mutex& front_lock()
{
    static mutex lock;
    return lock;
}

std::unique_ptr<log_dispatcher>& front_dispatcher()
{
    static std::unique_ptr<log_dispatcher> dispatcher;
    return dispatcher;
}

void write_line(log_dispatcher* dispatcher, int level, const std::wstring& line)
{
    if (dispatcher) {
        dispatcher->dispatch(level, line);
    } else {
        scope guard(front_lock());
        get_global_log().dispatch(level, line);
    }
}

} // namespace

namespace log {

std::wstring line_to_wide(const std::string& text, unsigned int codepage)
{
    try {
        return unicode::to_wide(text, codepage);
    } catch (const unicode::generic&) {
    }
    try {
        return unicode::to_wide(text, CP_UTF8);
    } catch (const unicode::generic&) {
    }
    return L"replay::log: unable to convert input to unicode";
}

} // namespace log

log_dispatcher& get_global_log()
{
    scope guard(front_lock());
    auto& dispatcher = front_dispatcher();
    if (!dispatcher) dispatcher = std::make_unique<log_dispatcher>();
    return *dispatcher;
}

void add_global_log_listener(log::listener* listener)
{
    std::unique_ptr<log::listener> owned(listener);
    scope guard(front_lock());
    get_global_log().add_listener(std::move(owned));
}

void shutdown_global_log()
{
    scope guard(front_lock());
    front_dispatcher().reset();
}

void global_log_write(int level, const std::string& text)
{
    scope guard(front_lock());
    log_write(get_global_log(), level, text);
}

void global_log_write_w(int level, const std::wstring& text)
{
    scope guard(front_lock());
    get_global_log().dispatch(level, text);
}

void log_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = util::vstring_printf(format, args);
    va_end(args);
    global_log_write(info_level, text);
}

void log_info_w(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = util::vwstring_printf(format, args);
    va_end(args);
    global_log_write_w(info_level, text);
}

void log_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = util::vstring_printf(format, args);
    va_end(args);
    global_log_write(error_level, text);
}

void log_error_w(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = util::vwstring_printf(format, args);
    va_end(args);
    global_log_write_w(error_level, text);
}

void log_exception_w(const std::wstring& context, log_dispatcher* dispatcher)
{
    std::wstring line;
    // Outside a catch block there is nothing to rethrow; a rethrow would end the process.
    if (!std::current_exception()) {
        line = context + L" unknown exception caught";
    } else {
        try {
            throw;
        } catch (const _com_error& e) {
            const wchar_t* text = e.ErrorMessage();
            line = context + L" _com_error: " + (text ? text : L"");
        } catch (const exception_w& e) {
            line = context + L" Exception: " + e.what_w();
        } catch (const std::exception& e) {
            line = context + L" exception: " + log::line_to_wide(e.what(), CP_ACP);
        } catch (...) {
            line = context + L" unknown exception caught";
        }
    }
    write_line(dispatcher, error_level, line);
}

void log_exception(const std::string& context, log_dispatcher* dispatcher)
{
    log_exception_w(log::line_to_wide(context, CP_ACP), dispatcher);
}

void log_write(log_dispatcher& dispatcher, int level, const std::string& text)
{
    dispatcher.dispatch(level, log::line_to_wide(text, CP_ACP));
}

void log_printf(log_dispatcher& dispatcher, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = util::vstring_printf(format, args);
    va_end(args);
    log_write(dispatcher, level, text);
}

void log_printf_w(log_dispatcher& dispatcher, int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = util::vwstring_printf(format, args);
    va_end(args);
    dispatcher.dispatch(level, text);
}

} // namespace replay
