#pragma once
#include <windows.h>

#include "replay/checked_handle.h"

namespace Toolkit {

// The body of a Toolkit::Thread. run() must watch the stop event (or whatever stop()
// is overridden to signal) and return once it is set.
class ThreadWorker {
public:
    virtual ~ThreadWorker() = default;
    // The thread's exit code.
    virtual unsigned run() = 0;
    virtual void stop();

    HANDLE stop_event() const { return stop_event_; }

protected:
    ThreadWorker(); // creates the stop event: manual reset, not signalled
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

private:
    replay::checked_handle stop_event_;
};

} // namespace Toolkit
