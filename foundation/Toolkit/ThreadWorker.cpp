/*
 * A manual-reset event carries the stop request, so once set it stays set.
 */
#include "Toolkit/ThreadWorker.h"

namespace Toolkit {

ThreadWorker::ThreadWorker() : stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void ThreadWorker::stop()
{
    replay::set_event_checked(stop_event_);
}

} // namespace Toolkit
