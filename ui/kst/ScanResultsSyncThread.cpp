#include "kst/ScanResultsSyncThread.h"

#include "kst/registered_messages.h"
#include "replay/checked_handle.h"
#include "replay/log.h"
#include "util/system_error.h"

namespace kst {
namespace {

constexpr DWORD retry_after_ms = 10000;

void log_system_error(DWORD code)
{
    replay::log_error("%s", util::system_error_text(code).c_str());
}

} // namespace

ScanResultsSyncThread::ScanResultsSyncThread(HWND window, std::wstring own_event)
    : window_(window), own_event_(std::move(own_event)), thread_(*this, 0)
{}

ScanResultsSyncThread::~ScanResultsSyncThread() = default;

unsigned ScanResultsSyncThread::run()
{
    replay::log_info("ScanResultsSyncThread");
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, own_event_.c_str());
    const DWORD error = GetLastError();
    if (!created) {
        replay::log_error_w(L"ScanResultsSyncThread(): Error creating scan sync event w name %s",
                            own_event_.c_str());
        log_system_error(error);
        replay::log_error("ScanResultsSyncThread(): bailing out");
        return 1;
    }
    const replay::checked_handle event(created);
    if (error == ERROR_ALREADY_EXISTS) {
        // Another interface of this edition runs for this logon and keeps the event.
        replay::log_error_w(
            L"ScanResultsSyncThread(): Tried to create sync event w name %s, but it already exists",
            own_event_.c_str());
        replay::log_error("ScanResultsSyncThread(): bailing out");
        return 1;
    }

    const HANDLE handles[] = {stop_event(), event.get()};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0) return 0;
        if (result == WAIT_OBJECT_0 + 1) {
            replay::log_info("ScanResultsSyncThread: scan's done");
            PostMessageW(window_, view_messages().clean_prev_scan_results, 0, 0);
            // Signals that came before this reset lead to this one clear.
            ResetEvent(event.get());
            continue;
        }
        replay::log_error("ScanResultsSyncThread(): Error waiting. Will sleep and retry.");
        if (WaitForSingleObject(stop_event(), retry_after_ms) == WAIT_OBJECT_0) return 0;
    }
}

void clean_previous_scanning_result_in_opposite_product(const std::wstring& other_event)
{
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, other_event.c_str());
    if (!opened) {
        replay::log_info_w(
            L"clean_previous_scanning_result_in_opposite_product(): event %s doesn't exist or can't be open",
            other_event.c_str());
        return;
    }
    const replay::checked_handle event(opened);
    replay::log_info_w(L"clean_previous_scanning_result_in_opposite_product(): event %s exists",
                       other_event.c_str());
    if (!SetEvent(event.get())) {
        const DWORD error = GetLastError();
        replay::log_error_w(
            L"clean_previous_scanning_result_in_opposite_product(): Error setting sync event w name "
            L"%s to signaled state",
            other_event.c_str());
        log_system_error(error);
    }
}

} // namespace kst
