// Start-up time and memory of the anti-virus tray against a minimal program that makes a
// window and a notification-area icon, under the same Wine. Runs in a test installation:
//   tray/tests/run_installed build/x86_64 build/x86_64/tray/benchmarks/tray_startup_benchmark.exe
// Time: from CreateProcess to the log line "entering working mode" (the tray, with the
// stand-in engine running) or to the ready event (the minimal program). Memory, one
// second after that point: the working set, and the private memory, which Wine does not
// report (tray_test::private_memory_kib reads it from Linux). Both programs run stripped
// (the tray as tools/install lays it out, the minimal program linked with -s). Prints min,
// median and max of each.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/samples.h"
#include "window_driver.h"

namespace {

constexpr int runs = 7;

struct sample {
    double start_ms = 0;
    double private_kib = 0;
    double working_set_kib = 0;
};

double now_ms()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void measure_memory(HANDLE process, const std::wstring& program, sample& s)
{
    Sleep(1000);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    s.working_set_kib = static_cast<double>(counters.WorkingSetSize) / 1024.0;
    s.private_kib = tray_test::private_memory_kib(program);
}

bool run_tray(sample& s)
{
    tray_test::reset_user_state();
    const auto& e = tray_test::anti_virus();
    const double start = now_ms();
    tray_test::tray_process tray(e.program, L"");
    const std::string line = "Scanning service connection established, entering working mode";
    while (!tray_test::has_log_line(e.log_file, line)) {
        if (now_ms() - start > 60000 || !tray.running()) return false;
        Sleep(5);
    }
    s.start_ms = now_ms() - start;
    measure_memory(tray.handle(), e.program, s);
    tray_test::tray_process quit(e.program, L"/quit");
    quit.wait();
    return tray.wait() == 0;
}

bool run_minimal(const std::wstring& program, sample& s)
{
    const std::wstring event_name = L"minimal_window_icon_ready";
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    const double start = now_ms();
    tray_test::tray_process minimal(program, event_name);
    const bool came_up = WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0;
    s.start_ms = now_ms() - start;
    CloseHandle(ready);
    if (!came_up) return false;
    measure_memory(minimal.handle(), program, s);
    HWND window = window_driver::find_window(L"minimal window icon class", minimal.id());
    window_driver::post_message(window, WM_CLOSE);
    return minimal.wait() == 0;
}

struct summary {
    test_support::spread start_ms, private_kib, working_set_kib;
};

summary summarize(const std::vector<sample>& samples)
{
    std::vector<double> a, b, c;
    for (const auto& s : samples) {
        a.push_back(s.start_ms);
        b.push_back(s.private_kib);
        c.push_back(s.working_set_kib);
    }
    return {test_support::spread_of(a), test_support::spread_of(b), test_support::spread_of(c)};
}

void print_row(const char* what, const test_support::spread& s, const char* unit)
{
    std::printf("%-36s min %9.0f  median %9.0f  max %9.0f %s\n", what, s.min, s.median, s.max, unit);
}

} // namespace

int main()
{
    const std::wstring module = test_support::module_path();
    const std::wstring minimal = module.substr(0, module.rfind(L'\\') + 1) + L"minimal_window_icon.exe";
    standins::engine::tests::engine_host engine;

    std::vector<sample> trays, minimals;
    for (int i = 0; i < runs; ++i) {
        sample t, m;
        if (!run_tray(t) || !run_minimal(minimal, m)) {
            std::printf("a run failed\n");
            return 1;
        }
        trays.push_back(t);
        minimals.push_back(m);
    }
    tray_test::reset_user_state();
    const summary t = summarize(trays), m = summarize(minimals);
    std::printf("%d runs each\n", runs);
    print_row("cnproTray.exe start-up", t.start_ms, "ms");
    print_row("minimal window + icon start-up", m.start_ms, "ms");
    print_row("cnproTray.exe private memory", t.private_kib, "KiB");
    print_row("minimal window + icon private memory", m.private_kib, "KiB");
    print_row("cnproTray.exe working set", t.working_set_kib, "KiB");
    print_row("minimal window + icon working set", m.working_set_kib, "KiB");
    std::printf("ratio of medians tray / minimal: start-up %.2f, private %.2f, working set %.2f\n",
                t.start_ms.median / m.start_ms.median, t.private_kib.median / m.private_kib.median,
                t.working_set_kib.median / m.working_set_kib.median);
    return 0;
}
