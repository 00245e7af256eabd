// Start-up time and memory of the anti-virus tray against a minimal program that makes a
// window and a notification-area icon, under the same Wine. Runs in a test installation:
//   tray/tests/run_installed build/x86_64 build/x86_64/tray/benchmarks/tray_startup_benchmark.exe
// Time: from CreateProcess to the log line "entering working mode" (the tray, with the
// stand-in engine running) or to the ready event (the minimal program). Memory, one
// second after that point: the working set, and the private memory, which Wine does not
// report (tray_test::private_memory_kib reads it from Linux). Prints the median of each.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine_host.h"
#include "installed_tray.h"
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct summary {
    double start_ms, private_kib, working_set_kib;
};

summary summarize(const std::vector<sample>& samples)
{
    std::vector<double> a, b, c;
    for (const auto& s : samples) {
        a.push_back(s.start_ms);
        b.push_back(s.private_kib);
        c.push_back(s.working_set_kib);
    }
    return {median(a), median(b), median(c)};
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
    std::printf("median of %d runs          start-up ms   private KiB   working set KiB\n", runs);
    std::printf("cnproTray.exe              %11.0f   %11.0f   %15.0f\n", t.start_ms, t.private_kib,
                t.working_set_kib);
    std::printf("minimal window + icon      %11.0f   %11.0f   %15.0f\n", m.start_ms, m.private_kib,
                m.working_set_kib);
    std::printf("ratio tray / minimal       %11.2f   %11.2f   %15.2f\n", t.start_ms / m.start_ms,
                t.private_kib / m.private_kib, t.working_set_kib / m.working_set_kib);
    return 0;
}
