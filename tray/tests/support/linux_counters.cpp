/*
 * Adds up CPU time and voluntary context switches over the threads in a process's /proc task
 * folder, and compares two programs by them. The figures count from each thread's start, so a
 * single reading says little: a caller reads before and after a slice and hands the pair to the
 * series. The series keeps each difference for the spread and sums it into the totals, which the
 * printing at the end uses.
 */
#include "tests/support/linux_counters.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "tests/support/file_contents.h"
#include "tests/support/samples.h"

namespace tray_test {

linux_counters read_linux_counters(const std::wstring& process_folder)
{
    linux_counters c;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((process_folder + L"task\\*").c_str(), &entry);
    // A folder that cannot be listed gives all zeros, the same result as a process that has done
    // nothing.
    if (find == INVALID_HANDLE_VALUE) return c;
    do {
        const std::wstring tid = entry.cFileName;
        // The listing also holds "." and "..", which are not threads; only names made of digits
        // pass.
        if (tid.empty() || tid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::wstring task = process_folder + L"task\\" + tid + L"\\";
        // "<run time in ns> <wait time in ns> <time slices>"
        const std::string schedstat = test_support::read_shared(task + L"schedstat", std::string());
        // strtod stops at the first space, so only the run time counts: "2500000 400000 12" adds
        // 2.5 ms. An empty text adds 0.
        c.cpu_ms += std::strtod(schedstat.c_str(), nullptr) / 1e6;
        const std::string status = test_support::read_shared(task + L"status", std::string());
        // This is also the tail of "nonvoluntary_ctxt_switches:". The search takes the first
        // match, which is right because Linux writes the voluntary line first.
        const char* field = "voluntary_ctxt_switches:";
        const size_t at = status.find(field);
        if (at != std::string::npos) {
            const double wake_ups = std::strtod(status.c_str() + at + std::strlen(field), nullptr);
            c.wake_ups += wake_ups;
            c.thread_wake_ups[static_cast<unsigned>(std::wcstoul(tid.c_str(), nullptr, 10))] = wake_ups;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return c;
}

void linux_counter_series::add(const linux_counters& before, const linux_counters& after)
{
    cpu_ms.push_back(after.cpu_ms - before.cpu_ms);
    wake_ups.push_back(after.wake_ups - before.wake_ups);
    total.cpu_ms += cpu_ms.back();
    total.wake_ups += wake_ups.back();
    // A thread missing from the earlier reading has no starting value and is left out here, though
    // the process figures above include it. With {10: 5} before and {10: 8, 12: 4} after, wake_ups
    // grows by 7 but only thread 10 gets an entry, of 3.
    for (const auto& thread : after.thread_wake_ups) {
        const auto earlier = before.thread_wake_ups.find(thread.first);
        if (earlier != before.thread_wake_ups.end())
            total.thread_wake_ups[thread.first] += thread.second - earlier->second;
    }
}

namespace {

void print_thread_wake_ups(const char* name, const linux_counter_series& series)
{
    std::printf("%s wake-ups by thread:", name);
    // The map runs in ascending thread id, so the label goes to the lowest id in the totals.
    bool main_thread = true;
    for (const auto& thread : series.total.thread_wake_ups) {
        std::printf(" %s%u %.0f;", main_thread ? "main " : "", thread.first, thread.second);
        main_thread = false;
    }
    std::printf("\n");
}

} // namespace

void print_idle_comparison(const char* name, const linux_counter_series& measured, const char* reference_name,
                           const linux_counter_series& reference, int seconds)
{
    using test_support::print_spread;
    using test_support::spread_of;
    const std::string cpu = " CPU time per slice", wake_ups = " wake-ups per slice";
    print_spread((name + cpu).c_str(), spread_of(measured.cpu_ms), "ms");
    print_spread((reference_name + cpu).c_str(), spread_of(reference.cpu_ms), "ms");
    print_spread((name + wake_ups).c_str(), spread_of(measured.wake_ups), "");
    print_spread((reference_name + wake_ups).c_str(), spread_of(reference.wake_ups), "");
    std::printf("\ntotals over %d s: %s %.1f ms CPU, %.0f wake-ups; %s %.1f ms CPU, %.0f wake-ups\n", seconds,
                name, measured.total.cpu_ms, measured.total.wake_ups, reference_name, reference.total.cpu_ms,
                reference.total.wake_ups);
    // With 49 ms measured against 0 ms, the ratio is 50 / 1 and prints as 50.00.
    std::printf("ratio %s / %s (each + 1): CPU time %.2f, wake-ups %.2f\n", name, reference_name,
                (measured.total.cpu_ms + 1) / (reference.total.cpu_ms + 1),
                (measured.total.wake_ups + 1) / (reference.total.wake_ups + 1));
    print_thread_wake_ups(name, measured);
    print_thread_wake_ups(reference_name, reference);
}

} // namespace tray_test
