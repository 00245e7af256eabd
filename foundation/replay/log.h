#pragma once
// The process log: a process-wide dispatcher (the front end) to which sinks are
// attached. Information is written at level 0, errors and caught exceptions at 3.
#include <string>
#include <vector>

#include "replay/exception.h"

namespace replay {

class log_dispatcher;

namespace log {

class generic : public replay::exception {
public:
    explicit generic(const std::string& message) : replay::exception(message) { append_category("log"); }
};

// One line for a sink: `text` is UTF-8; `prefix` is the time stamp and level character.
struct line {
    int level;
    std::string prefix;
    std::string text;
};

// A sink.
class listener {
public:
    virtual ~listener() = default;
    virtual void write(int level, const std::string& prefix, const std::string& text) = 0;
    // Several lines in their order; the default writes them one by one.
    virtual void write_lines(const std::vector<line>& lines);
};

// A narrow log text as wide: from `codepage` (the ANSI one for log_write), else from
// UTF-8, else the fixed line "replay::log: unable to convert input to unicode".
std::wstring line_to_wide(const std::string& text, unsigned int codepage);

} // namespace log

// Front end; every operation runs under the front-end lock.
log_dispatcher& get_global_log();
void add_global_log_listener(log::listener* listener); // the dispatcher owns it from then on
void shutdown_global_log();
void global_log_write(int level, const std::string& text); // ANSI, else UTF-8
void global_log_write_w(int level, std::wstring text);

// While one lives on a thread, the lines that thread writes through the front end are
// held and handed to the sinks together when the outermost one ends (or when many are
// held): a burst of lines costs the log file one locked write instead of one per line.
// Lines of other threads are not held. Lives on the stack of the thread it holds.
class log_batch {
public:
    log_batch();
    ~log_batch();
    log_batch(const log_batch&) = delete;
    log_batch& operator=(const log_batch&) = delete;

private:
    bool outermost_;
};

void log_info(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void log_info_w(const wchar_t* format, ...);
void log_error(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void log_error_w(const wchar_t* format, ...);

// Called inside a catch block: rethrows the exception being handled and writes one
// level-3 line tagged with `context` ("class::method") into `dispatcher`, or into
// the front end when it is null. A COM error (_com_error) is told by the system's text
// for its code.
void log_exception(const std::string& context, log_dispatcher* dispatcher = nullptr);
void log_exception_w(const std::wstring& context, log_dispatcher* dispatcher = nullptr);

// Dispatcher operations for components that keep a named log of their own.
void log_write(log_dispatcher& dispatcher, int level, const std::string& text);
void log_printf(log_dispatcher& dispatcher, int level, const char* format, ...)
    __attribute__((format(ms_printf, 3, 4)));
void log_printf_w(log_dispatcher& dispatcher, int level, const wchar_t* format, ...);

} // namespace replay
