/*
 * Routes the process's log lines to one dispatcher, created on first use and guarded by the
 * front-end lock. A line sent through the front end is dispatched at once under that lock or,
 * while its thread has a log_batch, joins the thread's held lines and is delivered with them
 * later. Narrow text is made wide on the way in, because the dispatcher's own conversion starts
 * from wide text. Functions that are given a dispatcher write straight to it, past both the
 * front-end lock and the batch.
 */
#include "replay/log.h"

#include <comdef.h>

#include <cstdarg>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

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
    // Callers hold this lock while get_global_log takes it again, so it must be one that the same
    // thread can re-enter.
    static mutex lock;
    return lock;
}

std::unique_ptr<log_dispatcher>& front_dispatcher()
{
    static std::unique_ptr<log_dispatcher> dispatcher;
    return dispatcher;
}

// The lines a thread's log_batch holds (null: none); a plain pointer, so that the DLLs
// that link this need no thread-local destructor.
thread_local std::vector<std::pair<int, std::wstring>>* held_lines = nullptr;
// Beyond this a batch hands on what it holds at once.
constexpr size_t held_lines_limit = 1000;

// Needs an active batch: held_lines is dereferenced unchecked.
void write_held_lines()
{
    std::vector<std::pair<int, std::wstring>> lines;
    // Emptied before dispatching, so a line that a sink logs meanwhile lands in the thread's fresh
    // vector instead of changing the one being read.
    lines.swap(*held_lines);
    scope guard(front_lock());
    get_global_log().dispatch_lines(lines);
}

// True when the thread's batch took the line.
bool held(int level, std::wstring line)
{
    if (!held_lines) return false;
    held_lines->emplace_back(level, std::move(line));
    // The 1000th line triggers the hand-over, after which the batch starts again from empty.
    if (held_lines->size() >= held_lines_limit) write_held_lines();
    return true;
}

void write_line(log_dispatcher* dispatcher, int level, const std::wstring& line)
{
    if (dispatcher) {
        dispatcher->dispatch(level, line);
    } else if (!held(level, line)) {
        scope guard(front_lock());
        get_global_log().dispatch(level, line);
    }
}

} // namespace

namespace log {

void listener::write_lines(const std::vector<line>& lines)
{
    for (const line& l : lines) write(l.level, l.prefix, l.text);
}

// Only a unicode::generic moves on to the next attempt; other exceptions reach the caller.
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

// The reference outlives the lock taken here and is valid until shutdown_global_log destroys the
// dispatcher.
log_dispatcher& get_global_log()
{
    scope guard(front_lock());
    auto& dispatcher = front_dispatcher();
    if (!dispatcher) dispatcher = std::make_unique<log_dispatcher>();
    return *dispatcher;
}

void add_global_log_listener(log::listener* listener)
{
    // Owned before the lock is taken, so the listener is still deleted if a later step throws.
    std::unique_ptr<log::listener> owned(listener);
    scope guard(front_lock());
    get_global_log().add_listener(std::move(owned));
}

void shutdown_global_log()
{
    scope guard(front_lock());
    // The sinks go with the dispatcher; a later front-end call creates a new one that has none.
    front_dispatcher().reset();
}

void global_log_write(int level, const std::string& text)
{
    if (held_lines) {
        // Converted now but stamped only on delivery, so held lines carry the time of the
        // hand-over rather than of the call.
        held(level, log::line_to_wide(text, CP_ACP));
        return;
    }
    scope guard(front_lock());
    log_write(get_global_log(), level, text);
}

void global_log_write_w(int level, std::wstring text)
{
    if (held_lines) {
        held(level, std::move(text));
        return;
    }
    scope guard(front_lock());
    get_global_log().dispatch(level, text);
}

// With batches nested A then B, only A sees a null pointer and allocates; B's destructor returns
// at once and A's delivers the lines of both.
log_batch::log_batch() : outermost_(held_lines == nullptr)
{
    if (outermost_) held_lines = new std::vector<std::pair<int, std::wstring>>();
}

log_batch::~log_batch()
{
    if (!outermost_) return;
    // Takes the vector back into ownership, so it is freed even when the dispatch throws.
    std::unique_ptr<std::vector<std::pair<int, std::wstring>>> lines(held_lines);
    held_lines = nullptr; // what the sinks log meanwhile goes straight on
    try {
        scope guard(front_lock());
        get_global_log().dispatch_lines(*lines);
    } catch (...) {
        // A log that cannot be written loses the lines, as a single line would be lost.
    }
}

void log_info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = util::vstring_printf(format, args);
    va_end(args);
    // The finished text is passed on as data, so a percent sign in it is not formatted a second
    // time.
    global_log_write(info_level, text);
}

void log_info_w(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = util::vwstring_printf(format, args);
    va_end(args);
    global_log_write_w(info_level, std::move(text));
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
    global_log_write_w(error_level, std::move(text));
}

// Finds the type of the current exception by rethrowing it into a list of handlers. For the
// context "a::b" and a std::runtime_error("x") the line is "a::b exception: x".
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
            // Appending a null pointer to a wide string is undefined, hence the empty text in its
            // place.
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
    // Reaches the dispatcher directly: a log_batch on the calling thread does not hold this line.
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
