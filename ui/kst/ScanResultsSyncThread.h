#pragma once
// Keeps the scan pages of the two editions in step. Each edition's interface owns a named
// event (manual reset) that the other edition signals when it throws its scan results
// away; a thread of the scan page waits on it and asks the main view's window to clear
// the page ("CLEAN_PREV_SCAN_RESULTS", handled on the GUI thread without signalling
// back). The names carry no namespace prefix, so they are local to the user's logon.
// A second interface of the same edition finds its event existing and is not kept in step.
#include <windows.h>

#include <atomic>
#include <string>

#include "Toolkit/Thread.h"
#include "Toolkit/ThreadWorker.h"
#include "edition/current.h"

namespace kst {

// The waiting thread. It touches no page: its only action is PostMessageW to the window.
class ScanResultsSyncThread : public Toolkit::ThreadWorker {
public:
    // Starts the thread at once. Destruction stops it and waits for it, so that no
    // thread of the library runs once its owner (the scan page) has gone.
    explicit ScanResultsSyncThread(HWND window,
                                   std::wstring own_event = edition::current.scan_completed_event);
    ~ScanResultsSyncThread() override;

    // The thread's body: creates the own event, then waits on it until stopped; 1 when
    // the event could not be had.
    unsigned run() override;

    // True once for each "CLEAN_PREV_SCAN_RESULTS" this thread posted: the view acts only
    // on those. GUI thread.
    bool take_posted_clear() { return clear_posted_.exchange(false); }

private:
    const HWND window_;
    const std::wstring own_event_;
    std::atomic<bool> clear_posted_{false};
    Toolkit::Thread thread_; // last: the thread starts once the rest is set
};

// Tells the other edition's interface, when one runs, to clear its scan results: its
// event is opened (never created, so that interface's own thread finds it as it expects)
// and signalled. GUI thread.
void clean_previous_scanning_result_in_opposite_product(
    const std::wstring& other_event = edition::opposite.scan_completed_event);

} // namespace kst
