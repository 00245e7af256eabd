// Engine messages through the tray: from the engine library's call-back to the message's
// handler on the tray's GUI thread, against PostMessageW from a worker thread to a bare
// window replaying the same sending times, in the same run. Runs in a test installation
// from the anti-virus edition's program folder:
//   tray/tests/run_installed --in cnpro build/x86_64
//       build/x86_64/tray/benchmarks/tray_engine_messages_benchmark.exe   (one line)
// The controller runs in this process on a GUI thread of its own, with its own engine
// connection to a quiet engine host. A second engine connection, to the host that sends
// the measured messages, hands each call-back's message to the controller's `take` as the
// controller's own connection would; the time is taken there and again when the
// message's handler has run on the GUI thread (for the handlers bound to timer 3, by a
// bound call queued right behind the handler's).
// Two loads: the object-scanned messages of a scan of 5000 files (handled at once), and
// 200 settings and state messages fired 2 ms apart (bound). Prints min, median and max
// over the runs of the offered and handled rates, the median and worst delays, and the
// ratios against the bare window. The bound messages are also replayed to a bare window
// that handles each through a 0 ms timer armed when it arrives (as the tray's bound calls
// are): what one timer period adds under this Wine and this load.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "av/engine.h"
#include "av/message.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "main_controller.h"
#include "replay/log.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"
#include "tests/support/samples.h"
#include "tray_startup.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using test_support::now_us;

constexpr int scanned_files = 5000;
constexpr int stream_messages = 200;
constexpr double stream_interval_us = 2000;
constexpr int burst_runs = 3;
constexpr int stream_runs = 5;
constexpr DWORD long_wait = 120000;

enum class kind { object_scanned, settings_or_state, other };

kind kind_of(const av::message& m)
{
    if (dynamic_cast<const av::object_scanned_message*>(&m)) return kind::object_scanned;
    if (dynamic_cast<const av::engine_settings_message*>(&m) ||
        dynamic_cast<const av::engine_state_message*>(&m))
        return kind::settings_or_state;
    return kind::other;
}

// Sending and handling times of one run's measured messages, in microseconds.
struct timeline {
    timeline(kind measured, int capacity) : measured(measured), sent(capacity), handled(capacity) {}
    const kind measured;
    std::vector<double> sent;
    std::vector<double> handled;
    std::atomic<int> sent_count{0};
    std::atomic<int> handled_count{0};

    bool wait_until_handled(int count) const
    {
        const ULONGLONG start = GetTickCount64();
        while (handled_count.load() < count) {
            if (GetTickCount64() - start > long_wait) return false;
            Sleep(20);
        }
        return true;
    }
};

// A measured message: the engine's message, then the time its handler has run.
class timed_message : public av::message {
public:
    timed_message(av::message_ptr inner, timeline& times, int index, bool bound)
        : inner_(std::move(inner)), times_(times), index_(index), bound_(bound)
    {}
    void dispatch(av::message_handler& handler) const override
    {
        inner_->dispatch(handler);
        timeline* times = &times_;
        const int index = index_;
        auto stamp = [times, index] {
            times->handled[index] = now_us();
            ++times->handled_count;
        };
        if (bound_)
            static_cast<main_controller&>(handler).push_bound_call(stamp); // runs right after the handler
        else
            stamp();
    }

private:
    av::message_ptr inner_;
    timeline& times_;
    const int index_;
    const bool bound_;
};

// The measuring engine connection's consumer: on the call-back's thread, as the
// controller's own connection hands messages over. Outside a run messages pass unmeasured.
class forwarder : public av::message_consumer {
public:
    void take(av::message_ptr message) override
    {
        main_controller* controller = controller_.load();
        timeline* times = times_.load();
        if (!controller) return;
        if (!times || kind_of(*message) != times->measured) {
            controller->take(message);
            return;
        }
        const int index = times->sent_count++;
        if (index >= static_cast<int>(times->sent.size())) {
            controller->take(message);
            return;
        }
        times->sent[index] = now_us();
        controller->take(av::message_ptr(
            new timed_message(message, *times, index, times->measured == kind::settings_or_state)));
    }

    std::atomic<main_controller*> controller_{nullptr};
    std::atomic<timeline*> times_{nullptr};
};

// A bare window on a thread of its own that notes when each posted message arrives.
class bare_window {
public:
    bare_window()
    {
        thread_ = std::thread([this] { run(); });
        while (!window_.load()) Sleep(1);
    }
    ~bare_window()
    {
        PostMessageW(window_.load(), WM_CLOSE, 0, 0);
        thread_.join();
    }

    // Posts message i at sent[i] (relative to the first) from this thread and notes when
    // each is handled into `times`: on arrival, or with `through_timer` at the tick of a
    // 0 ms timer armed when the first message that waits for it arrives.
    void replay_sending(const std::vector<double>& pattern, timeline& times, bool through_timer = false)
    {
        times_ = &times;
        through_timer_ = through_timer;
        const double start = now_us();
        for (size_t i = 0; i < pattern.size(); ++i) {
            const double due = start + (pattern[i] - pattern[0]);
            while (now_us() < due) {
                if (due - now_us() > 1500) Sleep(1);
            }
            times.sent[i] = now_us();
            PostMessageW(window_.load(), WM_APP, i, 0);
        }
        times.wait_until_handled(static_cast<int>(pattern.size()));
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        auto* self = reinterpret_cast<bare_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_APP && self && self->through_timer_) {
            if (self->waiting_.empty()) SetTimer(window, 1, 0, nullptr);
            self->waiting_.push_back(wparam);
            return 0;
        }
        if (message == WM_APP && self) {
            self->handled(wparam);
            return 0;
        }
        if (message == WM_TIMER && self) {
            for (WPARAM index : self->waiting_) self->handled(index);
            self->waiting_.clear();
            KillTimer(window, 1);
            return 0;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void run()
    {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"engine_messages_benchmark_bare_window";
        RegisterClassW(&window_class);
        HWND window = CreateWindowW(window_class.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    window_class.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        window_ = window;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }

    void handled(WPARAM index)
    {
        times_->handled[index] = now_us();
        ++times_->handled_count;
    }

    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    timeline* times_ = nullptr;
    bool through_timer_ = false;
    std::vector<WPARAM> waiting_; // window thread only
};

// What one run gives: rates in messages per second, delays in milliseconds.
struct figures {
    double offered_rate = 0, handled_rate = 0, median_delay = 0, worst_delay = 0;
};

figures figures_of(const timeline& times, int count)
{
    figures f;
    std::vector<double> delays;
    double last_handled = 0;
    for (int i = 0; i < count; ++i) {
        delays.push_back((times.handled[i] - times.sent[i]) / 1000.0);
        last_handled = std::max(last_handled, times.handled[i]);
    }
    const double first = times.sent[0];
    const double last_sent = *std::max_element(times.sent.begin(), times.sent.begin() + count);
    f.offered_rate = last_sent > first ? (count - 1) * 1e6 / (last_sent - first) : 0;
    f.handled_rate = count * 1e6 / (last_handled - first);
    const auto spread = test_support::spread_of(delays);
    f.median_delay = spread.median;
    f.worst_delay = spread.max;
    return f;
}

struct comparison {
    std::vector<double> offered, tray_rate, bare_rate, tray_median, bare_median, tray_worst, bare_worst,
        rate_ratio, worst_ratio, timer_median, tray_excess, timer_excess;
    // With the bare window's replay through a 0 ms timer: the medians' excess over the bare
    // window's, the tray's and one timer period's.
    void add(const figures& tray, const figures& bare, const figures& timer)
    {
        add(tray, bare);
        timer_median.push_back(timer.median_delay);
        tray_excess.push_back(tray.median_delay - bare.median_delay);
        timer_excess.push_back(timer.median_delay - bare.median_delay);
    }
    void add(const figures& tray, const figures& bare)
    {
        offered.push_back(tray.offered_rate);
        tray_rate.push_back(tray.handled_rate);
        bare_rate.push_back(bare.handled_rate);
        tray_median.push_back(tray.median_delay);
        bare_median.push_back(bare.median_delay);
        tray_worst.push_back(tray.worst_delay);
        bare_worst.push_back(bare.worst_delay);
        rate_ratio.push_back(tray.handled_rate / bare.handled_rate);
        worst_ratio.push_back(tray.worst_delay / std::max(bare.worst_delay, 0.001));
    }
    void print(const char* title) const
    {
        using test_support::print_spread;
        using test_support::spread_of;
        std::printf("%s\n", title);
        print_spread("  offered by the engine", spread_of(offered), "msg/s");
        print_spread("  handled, tray", spread_of(tray_rate), "msg/s");
        print_spread("  handled, bare window", spread_of(bare_rate), "msg/s");
        print_spread("  median delay, tray", spread_of(tray_median), "ms");
        print_spread("  median delay, bare window", spread_of(bare_median), "ms");
        print_spread("  worst delay, tray", spread_of(tray_worst), "ms");
        print_spread("  worst delay, bare window", spread_of(bare_worst), "ms");
        print_spread("  handled rate, tray / bare window", spread_of(rate_ratio), "");
        print_spread("  worst delay, tray / bare window", spread_of(worst_ratio), "");
        if (timer_median.empty()) return;
        print_spread("  median delay, bare window through a 0 ms timer", spread_of(timer_median), "ms");
        print_spread("  tray's median over the bare window's", spread_of(tray_excess), "ms");
        print_spread("  one timer period: its median over the bare window's", spread_of(timer_excess), "ms");
    }
};

// One run: the load measured through the tray, then replayed to the bare window.
template <class Load>
bool measure(forwarder& consumer, bare_window& bare, kind measured, int count, Load load, comparison& result)
{
    timeline tray(measured, count);
    consumer.times_ = &tray;
    load();
    const bool complete = tray.wait_until_handled(count);
    consumer.times_ = nullptr;
    if (!complete) {
        std::printf("only %d of %d messages reached their handlers\n", tray.handled_count.load(), count);
        return false;
    }
    timeline reference(measured, count);
    bare.replay_sending(tray.sent, reference);
    if (measured != kind::settings_or_state) {
        result.add(figures_of(tray, count), figures_of(reference, count));
        return true;
    }
    timeline timer_reference(measured, count);
    bare.replay_sending(tray.sent, timer_reference, true);
    result.add(figures_of(tray, count), figures_of(reference, count), figures_of(timer_reference, count));
    return true;
}

} // namespace

int main()
{
    config::init_module(GetModuleHandleW(nullptr));
    tray_test::reset_user_state();
    initialize_tray_log();
    const std::wstring& log = tray_test::anti_virus().log_file;

    // The controller's own connection goes to a host that sends nothing measured.
    engine_host quiet;
    std::thread gui([] {
        try {
            main_controller controller(GetModuleHandleW(nullptr), L"");
        } catch (...) {
            replay::log_exception("controller");
        }
    });
    HWND window = window_driver::wait_for_window(tray_test::anti_virus().window_class, GetCurrentProcessId(),
                                                 long_wait);
    if (!window || !tray_test::wait_for_log_line(
                       log, "Scanning service connection established, entering working mode")) {
        std::printf("the controller did not start\n%s", tray_test::log_dump(log).c_str());
        return 1;
    }
    forwarder consumer;
    consumer.controller_ = &static_cast<main_controller&>(
        *reinterpret_cast<replay::gui::window*>(GetWindowLongPtrW(window, GWLP_USERDATA)));

    engine_host measured; // its names are the environment's now: the next connection is its
    test_support::temp_folder files;
    for (int i = 0; i < scanned_files; ++i)
        standins::engine::tests::write_file(files.file(L"f" + std::to_wstring(i) + L".txt"), "clean");
    av::engine_ptr measuring(new av::engine(&consumer));
    bare_window bare;

    comparison burst;
    for (int run = 0; run < burst_runs; ++run) {
        av::scan_settings settings;
        settings.paths = {files.path()};
        settings.detect_viruses = true;
        if (!measure(
                consumer, bare, kind::object_scanned, scanned_files,
                [&] { measuring->start_scanning(settings); }, burst))
            return 1;
        // The scan's end reaches the controller before the next one starts.
        const int finished = tray_test::count_log_lines(log, "av::scan_finsihed");
        for (int i = 0; i < 600 && tray_test::count_log_lines(log, "av::scan_finsihed") == finished; ++i)
            Sleep(100);
    }

    comparison stream;
    for (int run = 0; run < stream_runs; ++run) {
        auto fire = [&] {
            const double start = now_us();
            for (int i = 0; i < stream_messages; ++i) {
                const double due = start + i * stream_interval_us;
                while (now_us() < due) {
                    if (due - now_us() > 1500) Sleep(1);
                }
                measured.try_control(i % 2 ? std::vector<std::wstring>{L"fire", L"state", L"1"}
                                           : std::vector<std::wstring>{L"fire", L"settings"});
            }
        };
        if (!measure(consumer, bare, kind::settings_or_state, stream_messages, fire, stream)) return 1;
    }

    std::printf("Engine messages from the call-back to their handler on the GUI thread (%d and %d runs)\n\n",
                burst_runs, stream_runs);
    burst.print("5000 object-scanned messages of a scan (handled at once):");
    std::printf("\n");
    stream.print("200 settings and state messages fired 2 ms apart (bound, timer 3):");

    measuring = av::engine_ptr();
    window_driver::send_copydata(window, L"/quit");
    gui.join();
    return 0;
}
