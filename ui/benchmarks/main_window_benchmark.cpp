// Start-up of the main window against the HTML engine alone, under the same Wine and in
// the same test installation:
//   tray/tests/run_installed build/x86_64 build/x86_64/ui/benchmarks/ui_main_window_benchmark.exe
// The host program: from CreateProcess until the overview is the current page (the
// library, the engine connection and its first data, the page with its behaviours). The
// reference: the HTML engine's demo program showing the installed framework.html, until
// its window answers with that document. Then the private memory of each (read from
// Linux, Wine reports none). Both run stripped, as tools/install lays programs out.
// Prints min, median and max of each, and the ratios of the medians.
// Then both again, side by side and left alone: after 5 s to settle, each Linux process
// is read every 10 s for 60 s (CPU time and wake-ups, as the tray's idle benchmark
// reads them); min, median and max over the six slices, the totals and their ratio.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/qlhtml_test_client.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"
#include "tests/support/linux_counters.h"
#include "tests/support/samples.h"
#include "window_driver.h"

namespace {

constexpr int runs = 7;
constexpr DWORD give_up_ms = 60000;
constexpr int settle_s = 5;
constexpr int slice_s = 10;
constexpr int slices = 6;

struct sample {
    double start_ms = 0;
    double private_kib = 0;
};

bool overview_is_current(HWND view)
{
    for (const auto& e : qlhtml_test::snapshot(view))
        if (e.attribute("name") == L"overview" && e.has_attribute("current")) return true;
    return false;
}

bool has_navigation(HWND window)
{
    return qlhtml_test::find_by_id(qlhtml_test::snapshot(window), L"navigation_panel") != nullptr;
}

// Polls for the window of the class and then for the condition on it; the time since
// `start`, or a negative number when the program did not get there.
double time_until(const tray_test::tray_process& program, double start, const std::wstring& frame_class,
                  const std::wstring& view_class, const std::function<bool(HWND)>& condition)
{
    for (;;) {
        HWND frame = window_driver::find_window(frame_class, program.id());
        HWND window =
            frame && !view_class.empty() ? FindWindowExW(frame, nullptr, view_class.c_str(), nullptr) : frame;
        if (window && condition(window)) return test_support::now_us() / 1000.0 - start;
        if (!program.running() || test_support::now_us() / 1000.0 - start > give_up_ms) return -1;
        Sleep(5);
    }
}

bool close_window(tray_test::tray_process& program, const std::wstring& frame_class)
{
    window_driver::post_message(window_driver::find_window(frame_class, program.id()), WM_CLOSE);
    return program.wait(give_up_ms) == 0;
}

void quit_tray()
{
    // The tray the last run started (to tell it the language) quits as a user would end
    // it: a tray that is killed leaves Wine busy for seconds, which the next run would pay.
    const auto& e = tray_test::anti_virus();
    if (HWND tray = window_driver::find_window(e.window_class)) {
        tray_test::tray_process quit(e.program, L"/quit");
        quit.wait(give_up_ms);
        window_driver::wait_until_gone(tray, give_up_ms);
    }
}

std::wstring host_program()
{
    return tray_test::anti_virus().program_folder + L"uihost.exe";
}

std::wstring view_class()
{
    return tray_test::anti_virus().display_name + L" Window Class";
}

std::wstring demo_page()
{
    return tray_test::anti_virus().program_folder + L"html\\framework.html";
}

bool run_host(const standins::engine::tests::engine_host& engine, sample& s)
{
    quit_tray();
    tray_test::reset_user_state();
    if (!engine.wait_for_clients(0)) return false;
    const std::wstring program = host_program();
    const double start = test_support::now_us() / 1000.0;
    tray_test::tray_process host(program, L"CNPRO");
    s.start_ms = time_until(host, start, L"UIHostFrame", view_class(), overview_is_current);
    if (s.start_ms < 0) return false;
    s.private_kib = tray_test::private_memory_kib(program);
    return close_window(host, L"UIHostFrame");
}

bool run_demo(const std::wstring& program, sample& s)
{
    const double start = test_support::now_us() / 1000.0;
    tray_test::tray_process demo(program, test_support::quote_argument(demo_page()));
    s.start_ms = time_until(demo, start, L"qlhtml demo window", L"", has_navigation);
    if (s.start_ms < 0) return false;
    s.private_kib = tray_test::private_memory_kib(program);
    return close_window(demo, L"qlhtml demo window");
}

void print_row(const char* what, const std::vector<sample>& samples, double sample::*field, const char* unit)
{
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    const test_support::spread v = test_support::spread_of(values);
    std::printf("%-44s min %8.0f  median %8.0f  max %8.0f %s\n", what, v.min, v.median, v.max, unit);
}

// Both showing the page and left alone; false when either did not get there or ended.
bool measure_idle(const standins::engine::tests::engine_host& engine, const std::wstring& demo_program,
                  tray_test::linux_counter_series& host_figures,
                  tray_test::linux_counter_series& demo_figures)
{
    quit_tray();
    tray_test::reset_user_state();
    if (!engine.wait_for_clients(0)) return false;
    tray_test::tray_process host(host_program(), L"CNPRO");
    tray_test::tray_process demo(demo_program, test_support::quote_argument(demo_page()));
    const double start = test_support::now_us() / 1000.0;
    bool up = time_until(host, start, L"UIHostFrame", view_class(), overview_is_current) >= 0 &&
              time_until(demo, start, L"qlhtml demo window", L"", has_navigation) >= 0;
    if (up) {
        Sleep(settle_s * 1000);
        const std::wstring host_folder = tray_test::linux_process_folder(host_program());
        const std::wstring demo_folder = tray_test::linux_process_folder(demo_program);
        up = !host_folder.empty() && !demo_folder.empty();
        if (up) {
            auto host_before = tray_test::read_linux_counters(host_folder);
            auto demo_before = tray_test::read_linux_counters(demo_folder);
            for (int i = 0; i < slices; ++i) {
                Sleep(slice_s * 1000);
                const auto host_after = tray_test::read_linux_counters(host_folder);
                const auto demo_after = tray_test::read_linux_counters(demo_folder);
                host_figures.add(host_before, host_after);
                demo_figures.add(demo_before, demo_after);
                host_before = host_after;
                demo_before = demo_after;
            }
            up = host.running() && demo.running();
        }
    }
    const bool closed = close_window(host, L"UIHostFrame") && close_window(demo, L"qlhtml demo window");
    return up && closed;
}

double median(const std::vector<sample>& samples, double sample::*field)
{
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    return test_support::spread_of(values).median;
}

} // namespace

int main()
{
    // The demo beside the installed engine, so it loads the same qlhtml.dll.
    const std::wstring module = test_support::module_path();
    const std::wstring demo = tray_test::anti_virus().program_folder + L"qlhtml_demo.exe";
    if (!CopyFileW((module.substr(0, module.rfind(L'\\') + 1) + L"qlhtml_demo.exe").c_str(), demo.c_str(),
                   FALSE)) {
        std::printf("cannot copy the demo program\n");
        return 1;
    }
    standins::engine::tests::engine_host engine;

    std::vector<sample> hosts, demos;
    for (int i = 0; i < runs; ++i) {
        sample h, d;
        if (!run_host(engine, h) || !run_demo(demo, d)) {
            std::printf("a run failed\n");
            return 1;
        }
        hosts.push_back(h);
        demos.push_back(d);
    }
    std::printf("%d runs each\n", runs);
    print_row("uihost.exe CNPRO: start to overview current", hosts, &sample::start_ms, "ms");
    print_row("qlhtml_demo.exe framework.html: start to page", demos, &sample::start_ms, "ms");
    print_row("uihost.exe private memory then", hosts, &sample::private_kib, "KiB");
    print_row("qlhtml_demo.exe private memory then", demos, &sample::private_kib, "KiB");
    std::printf("ratio of medians host / demo: start %.2f, private memory %.2f\n",
                median(hosts, &sample::start_ms) / median(demos, &sample::start_ms),
                median(hosts, &sample::private_kib) / median(demos, &sample::private_kib));

    tray_test::linux_counter_series host_idle, demo_idle;
    const bool idle_measured = measure_idle(engine, demo, host_idle, demo_idle);
    quit_tray();
    tray_test::reset_user_state();
    DeleteFileW(demo.c_str());
    if (!idle_measured) {
        std::printf("the idle run failed\n");
        return 1;
    }
    std::printf("\nIdle for %d s after %d s to settle, read every %d s\n", slices * slice_s, settle_s,
                slice_s);
    tray_test::print_idle_comparison("uihost.exe CNPRO", host_idle, "qlhtml_demo.exe", demo_idle,
                                     slices * slice_s);
    return 0;
}
