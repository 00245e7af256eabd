#include "tests/support/linux_counters.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/file_contents.h"

namespace tray_test {

linux_counters read_linux_counters(const std::wstring& process_folder)
{
    linux_counters c;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((process_folder + L"task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return c;
    do {
        const std::wstring tid = entry.cFileName;
        if (tid.empty() || tid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::wstring task = process_folder + L"task\\" + tid + L"\\";
        // "<run time in ns> <wait time in ns> <time slices>"
        const std::string schedstat = test_support::read_shared(task + L"schedstat", std::string());
        c.cpu_ms += std::strtod(schedstat.c_str(), nullptr) / 1e6;
        const std::string status = test_support::read_shared(task + L"status", std::string());
        const char* field = "voluntary_ctxt_switches:";
        const size_t at = status.find(field);
        if (at != std::string::npos)
            c.wake_ups += std::strtod(status.c_str() + at + std::strlen(field), nullptr);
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
}

} // namespace tray_test
