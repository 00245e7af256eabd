#pragma once
// What Wine does not report about a running program, read from its Linux process
// (tray_test::linux_process_folder): CPU time and wake-ups of all its threads so far.
#include <map>
#include <string>
#include <vector>

namespace tray_test {

struct linux_counters {
    double cpu_ms = 0;   // run time of every thread (/proc/<pid>/task/*/schedstat)
    double wake_ups = 0; // voluntary context switches: a wait that a timer or message ended counts one
    std::map<unsigned, double> thread_wake_ups; // by Linux thread id; the lowest is normally the main thread
};

// `process_folder` is the Linux process's /proc folder as a Windows path.
linux_counters read_linux_counters(const std::wstring& process_folder);

// The per-slice differences of one process's counters over a measured time.
struct linux_counter_series {
    std::vector<double> cpu_ms, wake_ups;
    linux_counters total; // thread_wake_ups: of the threads seen at both ends of a slice
    void add(const linux_counters& before, const linux_counters& after);
};

// Prints both programs' CPU time and wake-ups per slice, their totals over `seconds` and the
// ratios of the totals (each + 1, so an idle reference does not divide by zero); then each
// program's wake-ups by thread, to tell the GUI thread's from those of the threads it started.
void print_idle_comparison(const char* name, const linux_counter_series& measured, const char* reference_name,
                           const linux_counter_series& reference, int seconds);

} // namespace tray_test
