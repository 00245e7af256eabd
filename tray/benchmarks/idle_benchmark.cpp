// What an idle tray costs: the anti-virus tray, connected to the stand-in engine and
// left alone, against the minimal program that makes a window and a notification-area
// icon, both running side by side in one run. Runs in a test installation:
//   tray/tests/run_installed build/x86_64 build/x86_64/tray/benchmarks/tray_idle_benchmark.exe
// Once both have settled, each Linux process that runs them is read every 10 s for 60 s:
// CPU time (the run time of every thread, /proc/<pid>/task/*/schedstat) and wake-ups
// (the threads' voluntary context switches: a thread that waits and is woken, for a
// timer or a message, counts one). Wine reports neither. Prints min, median and max over
// the six slices and the totals, and the ratio of the totals (each plus one, so that an
// idle pair that never wakes reads 1).
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"
#include "tests/support/linux_counters.h"
#include "tests/support/samples.h"
#include "window_driver.h"

namespace {

constexpr int settle_s = 5;
constexpr int slice_s = 10;
constexpr int slices = 6;

} // namespace

int main()
{
    const std::wstring module = test_support::module_path();
    const std::wstring minimal_program =
        module.substr(0, module.rfind(L'\\') + 1) + L"minimal_window_icon.exe";
    const auto& e = tray_test::anti_virus();
    standins::engine::tests::engine_host engine;
    tray_test::reset_user_state();

    tray_test::tray_process tray(e.program, L"");
    if (!tray_test::wait_until_started(tray, e, true)) {
        std::printf("the tray did not start\n%s", tray_test::log_dump(e.log_file).c_str());
        return 1;
    }
    const std::wstring event_name = L"minimal_window_icon_ready";
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    tray_test::tray_process minimal(minimal_program, event_name);
    const bool came_up = WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    if (!came_up) {
        std::printf("the minimal program did not start\n");
        return 1;
    }
    Sleep(settle_s * 1000);

    const std::wstring tray_folder = tray_test::linux_process_folder(e.program);
    const std::wstring minimal_folder = tray_test::linux_process_folder(minimal_program);
    if (tray_folder.empty() || minimal_folder.empty()) {
        std::printf("the Linux processes were not found\n");
        return 1;
    }
    tray_test::linux_counter_series tray_figures, minimal_figures;
    tray_test::linux_counters tray_before = tray_test::read_linux_counters(tray_folder),
                              minimal_before = tray_test::read_linux_counters(minimal_folder);
    for (int i = 0; i < slices; ++i) {
        Sleep(slice_s * 1000);
        const tray_test::linux_counters tray_after = tray_test::read_linux_counters(tray_folder),
                                        minimal_after = tray_test::read_linux_counters(minimal_folder);
        tray_figures.add(tray_before, tray_after);
        minimal_figures.add(minimal_before, minimal_after);
        tray_before = tray_after;
        minimal_before = minimal_after;
    }
    if (!tray.running() || !minimal.running()) {
        std::printf("a program ended while it was measured\n");
        return 1;
    }

    std::printf("Idle for %d s after %d s to settle, read every %d s\n\n", slices * slice_s, settle_s,
                slice_s);
    tray_test::print_idle_comparison("cnproTray.exe", tray_figures, "minimal window + icon", minimal_figures,
                                     slices * slice_s);

    HWND minimal_window = window_driver::find_window(L"minimal window icon class", minimal.id());
    window_driver::post_message(minimal_window, WM_CLOSE);
    minimal.wait();
    tray_test::tray_process quit(e.program, L"/quit");
    quit.wait();
    tray.wait();
    tray_test::reset_user_state();
    return 0;
}
