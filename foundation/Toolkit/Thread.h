#pragma once
#include <windows.h>

#include "Toolkit/ThreadWorker.h"
#include "Toolkit/noncopyable.h"
#include "replay/checked_handle.h"

namespace Toolkit {

// Runs a worker's run() on a thread of its own from construction on; destruction
// stops the worker and waits for the thread to end. The worker must outlive the
// Thread (an owner that is itself the worker declares its Thread last).
class Thread : public noncopyable {
public:
    Thread(ThreadWorker& worker, unsigned stack_size);
    virtual ~Thread();

    HANDLE handle() const { return handle_; }

private:
    static unsigned __stdcall procedure(void* argument);

    ThreadWorker* worker_;
    replay::checked_handle handle_;
};

} // namespace Toolkit
