#include "kst/background_worker.h"

#include "replay/com_apartment.h"

#include <objbase.h>

#include <string>

#include "kst/exception_reporter.h"
#include "replay/com_apartment.h"
#include "replay/log.h"
#include "replay/unicode.h"

namespace kst {
namespace {

constexpr unsigned stack_size = 409600;
// Wakes at least this often without work.
constexpr DWORD idle_wake_ms = 3000;
// Commands that run longer are logged with their duration.
constexpr long long slow_command_microseconds = 10000;

long long microseconds_since(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
}

} // namespace

background_worker::background_worker() : thread_(*this, stack_size) {}

background_worker::~background_worker() = default;

unsigned background_worker::run()
{
    replay::log_info("background_worker started");
    replay::com_apartment com(COINIT_MULTITHREADED);
    try {
        HANDLE wake[] = {stop_event(), queue_.not_empty_event()};
        for (;;) {
            const DWORD woke = WaitForMultipleObjects(2, wake, FALSE, idle_wake_ms);
            if (woke == WAIT_OBJECT_0) break;
            // Neither event was set: nothing arrived and nothing is pending, so the idle
            // wake-up asks the system nothing more (each question is a round trip).
            if (woke == WAIT_TIMEOUT) continue;
            process();
        }
    } catch (...) {
        report_exception("background_worker");
    }
    replay::log_info("background_worker terminated");
    return 0;
}

bool background_worker::stop_requested() const
{
    return WaitForSingleObject(stop_event(), 0) == WAIT_OBJECT_0;
}

void background_worker::take_arrivals()
{
    while (command_ptr arrived = queue_.pop()) pending_.push_back(std::move(arrived));
    for (auto first = pending_.begin(); first != pending_.end(); ++first) {
        const std::wstring name = (*first)->name();
        for (auto later = std::next(first); later != pending_.end();) {
            if ((*later)->is_unique() && (*later)->name() == name)
                later = pending_.erase(later);
            else
                ++later;
        }
    }
}

void background_worker::process()
{
    take_arrivals();
    while (!pending_.empty() && !stop_requested()) {
        take_arrivals();
        const command_ptr next = pending_.front();
        pending_.pop_front();
        const std::wstring name = next->name();
        LARGE_INTEGER started;
        QueryPerformanceCounter(&started);
        try {
            next->run();
        } catch (...) {
            // One failed command is no reason to lose the ones after it.
            report_exception((replay::unicode::to_multibyte(name, CP_ACP, false) + ": ").c_str());
        }
        const long long spent = microseconds_since(started);
        if (spent > slow_command_microseconds)
            replay::log_info_w(L"time spent in (%s): %d mcs", name.c_str(), static_cast<int>(spent));
    }
}

} // namespace kst
