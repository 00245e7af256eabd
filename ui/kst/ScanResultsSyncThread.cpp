/*
 * Lets a scan in one program clear the old results shown in another's window, through a named
 * event. The receiving side creates the event and waits on a thread of its own; the scanning side
 * opens it by name and sets it. Each wake-up becomes at most one message posted to the window,
 * with `clear_posted_` holding back further posts while one is pending. Only the creator of the
 * event listens: if the name is already taken, the thread logs why and ends.
 */
#include "kst/ScanResultsSyncThread.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "kst/registered_messages.h"
#include "replay/checked_handle.h"
#include "replay/log.h"
#include "util/system_error.h"

namespace kst {
namespace {

// Keeps a wait that fails repeatedly from spinning and flooding the log.
constexpr DWORD retry_after_ms = 10000;

// Takes the code as an argument because callers log other lines first, and those calls may change
// the thread's last error.
void log_system_error(DWORD code)
{
    replay::log_error("%s", util::system_error_text(code).c_str());
}

// For memory that Windows allocates and the caller must release with LocalFree: here the security
// descriptor and the SID text.
struct local_free {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The owner of a kernel object as text ("S-1-5-18"); empty when it cannot be read or
// when it is this process's user or its default owner (an interface of this edition that
// runs for this logon made it).
std::wstring foreign_owner(HANDLE object)
{
    // Points into the descriptor and is not freed by itself; it stays valid only as long as
    // `descriptor_holder` lives.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return std::wstring();
    const std::unique_ptr<void, local_free> descriptor_holder(descriptor);
    if (!owner) return std::wstring();
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return std::wstring();
    const replay::checked_handle token(opened);
    // Both are compared because they can differ: an elevated process may create objects owned by
    // the Administrators group instead of its user.
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        // This call is expected to fail and only reports the size needed. If it reports none, the
        // second call fails as well and this kind is skipped.
        GetTokenInformation(token.get(), kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size ? size : 1);
        if (!GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) continue;
        // Points into `buffer`, so it must be used before this pass of the loop ends.
        const PSID own = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (EqualSid(owner, own)) return std::wstring();
    }
    wchar_t* text = nullptr;
    // The owner is known to be foreign here, so the answer must not be empty, which run() would
    // take for an owner of its own.
    if (!ConvertSidToStringSidW(owner, &text)) return L"?";
    const std::unique_ptr<void, local_free> text_holder(text);
    return text;
}

} // namespace

// run() reads `window_` and `own_event_`, so both must be set before it starts. C++ initialises
// members in the order the class declares them, whatever the order written here.
ScanResultsSyncThread::ScanResultsSyncThread(HWND window, std::wstring own_event)
    : window_(window), own_event_(std::move(own_event)), thread_(*this, 0)
{}

ScanResultsSyncThread::~ScanResultsSyncThread() = default;

// Returns 0 when asked to stop and 1 when it could not get an event of its own.
unsigned ScanResultsSyncThread::run()
{
    replay::log_info("ScanResultsSyncThread");
    // Manual reset and not signalled at first. The last error is read straight after, since a
    // successful call also uses it to tell whether the event existed.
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
    // The call then opened the existing event. Two listeners would share one manual-reset event,
    // and a reset by one could hide a signal from the other.
    if (error == ERROR_ALREADY_EXISTS) {
        const std::wstring owner = foreign_owner(event.get());
        if (!owner.empty()) {
            // Made first by a program of another owner: this interface is not kept in step.
            replay::log_error_w(L"ScanResultsSyncThread(): sync event w name %s exists with another owner "
                                L"(%s): the other edition's scans do not clear this window's results",
                                own_event_.c_str(), owner.c_str());
            replay::log_error("ScanResultsSyncThread(): bailing out");
            return 1;
        }
        // Another interface of this edition runs for this logon and keeps the event.
        replay::log_error_w(
            L"ScanResultsSyncThread(): Tried to create sync event w name %s, but it already exists",
            own_event_.c_str());
        replay::log_error("ScanResultsSyncThread(): bailing out");
        return 1;
    }

    // The stop event comes first because the lowest signalled index is reported, so a stop wins
    // even when scans keep signalling.
    const HANDLE handles[] = {stop_event(), event.get()};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (result == WAIT_OBJECT_0) return 0;
        // With a clear still pending, exchange() returns true and nothing is posted. A failed post
        // takes the flag back, so the next signal can try again.
        if (result == WAIT_OBJECT_0 + 1) {
            replay::log_info("ScanResultsSyncThread: scan's done");
            // Set before the post, so the handler finds it; one pending clear at a time.
            if (!clear_posted_.exchange(true) &&
                !PostMessageW(window_, view_messages().clean_prev_scan_results, 0, 0))
                clear_posted_ = false;
            // Signals that came before this reset lead to this one clear.
            ResetEvent(event.get());
            continue;
        }
        replay::log_error("ScanResultsSyncThread(): Error waiting. Will sleep and retry.");
        // Waits on the stop event instead of sleeping, so a stop during the pause ends the thread
        // at once.
        if (WaitForSingleObject(stop_event(), retry_after_ms) == WAIT_OBJECT_0) return 0;
    }
}

void clean_previous_scanning_result_in_opposite_product(const std::wstring& other_event)
{
    // Opens but never creates: an event made here would have the other program's run() find its
    // name taken and give up. A missing event is therefore logged only as information.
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
