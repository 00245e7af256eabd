// Start-up of the main window against the HTML engine alone, under the same Wine and in
// the same test installation:
//   tray/tests/run_installed build/x86_64 build/x86_64/ui/benchmarks/ui_main_window_benchmark.exe
// The host program: from CreateProcess until the overview is the current page (the
// library, the engine connection and its first data, the page with its behaviours). The
// reference: the HTML engine's demo program showing the installed framework.html, until
// its window answers with that document. Then the private memory of each (read from
// Linux, Wine reports none). Both run stripped, as tools/install lays programs out.
// Prints min, median and max of each, and the ratios of the medians.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/qlhtml_test_client.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"
#include "tests/support/samples.h"
#include "window_driver.h"

namespace {

constexpr int runs = 7;
constexpr DWORD give_up_ms = 60000;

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

bool run_host(const standins::engine::tests::engine_host& engine, sample& s)
{
    // The tray the last run started (to tell it the language) quits as a user would end
    // it: a tray that is killed leaves Wine busy for seconds, which the next run would pay.
    const auto& e = tray_test::anti_virus();
    if (HWND tray = window_driver::find_window(e.window_class)) {
        tray_test::tray_process quit(e.program, L"/quit");
        quit.wait(give_up_ms);
        window_driver::wait_until_gone(tray, give_up_ms);
    }
    tray_test::reset_user_state();
    if (!engine.wait_for_clients(0)) return false;
    const std::wstring program = e.program_folder + L"uihost.exe";
    const double start = test_support::now_us() / 1000.0;
    tray_test::tray_process host(program, L"CNPRO");
    s.start_ms =
        time_until(host, start, L"UIHostFrame", e.display_name + L" Window Class", overview_is_current);
    if (s.start_ms < 0) return false;
    s.private_kib = tray_test::private_memory_kib(program);
    return close_window(host, L"UIHostFrame");
}

bool run_demo(const std::wstring& program, sample& s)
{
    const std::wstring page = tray_test::anti_virus().program_folder + L"html\\framework.html";
    const double start = test_support::now_us() / 1000.0;
    tray_test::tray_process demo(program, test_support::quote_argument(page));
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
    tray_test::reset_user_state();
    DeleteFileW(demo.c_str());
    std::printf("%d runs each\n", runs);
    print_row("uihost.exe CNPRO: start to overview current", hosts, &sample::start_ms, "ms");
    print_row("qlhtml_demo.exe framework.html: start to page", demos, &sample::start_ms, "ms");
    print_row("uihost.exe private memory then", hosts, &sample::private_kib, "KiB");
    print_row("qlhtml_demo.exe private memory then", demos, &sample::private_kib, "KiB");
    std::printf("ratio of medians host / demo: start %.2f, private memory %.2f\n",
                median(hosts, &sample::start_ms) / median(demos, &sample::start_ms),
                median(hosts, &sample::private_kib) / median(demos, &sample::private_kib));
    return 0;
}
