#include "Toolkit/Thread.h"

#include <process.h>

namespace Toolkit {

Thread::Thread(ThreadWorker& worker, unsigned stack_size)
    : worker_(&worker), handle_(reinterpret_cast<HANDLE>(
                            _beginthreadex(nullptr, stack_size, &Thread::procedure, this, 0, nullptr)))
{}

Thread::~Thread()
{
    try {
        worker_->stop();
    } catch (...) {
        // Waiting is still right: a worker that cannot be told to stop may end by itself.
    }
    WaitForSingleObject(handle_, INFINITE);
    handle_.close();
}

unsigned __stdcall Thread::procedure(void* argument)
{
    // Nothing may leave a thread body; a failed body ends the thread with 1.
    try {
        return static_cast<Thread*>(argument)->worker_->run();
    } catch (...) {
        return 1;
    }
}

} // namespace Toolkit
