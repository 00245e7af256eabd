#pragma once
// The main view's worker thread: slow or blocking work (an update request to the
// background service, a scan or update the view should start) queued as commands, run
// one at a time in arrival order. Commands answer the view with bw_message objects.
#include <windows.h>

#include <list>
#include <string>

#include "Toolkit/BaseNotificationQueue.h"
#include "Toolkit/MessageConsumer.h"
#include "Toolkit/Thread.h"
#include "Toolkit/ThreadWorker.h"
#include "replay/reference_counting.h"

namespace kst {

class background_worker : public Toolkit::ThreadWorker {
public:
    class command : public replay::reference_counting::base<command> {
    public:
        virtual ~command() = default;
        // On the worker thread. An exception is reported with the command's name.
        virtual void run() = 0;
        virtual std::wstring name() const = 0;
        // Of several unique commands of one name waiting together, only the first runs.
        virtual bool is_unique() const { return true; }
    };
    using command_ptr = replay::reference_counting::strong_ptr<command>;
    using command_queue = Toolkit::MessageConsumer<command_ptr>;

    // Starts the thread.
    background_worker();
    // Stops the thread, waiting for a running command without a time limit; commands
    // still waiting are released without running.
    ~background_worker() override;

    // How other threads hand over commands.
    command_queue& queue() { return queue_; }

    unsigned run() override;

private:
    void process();
    // Moves what arrived to the pending list, dropping repeated unique commands.
    void take_arrivals();
    bool stop_requested() const;

    Toolkit::BaseNotificationQueue<command_ptr> queue_;
    std::list<command_ptr> pending_; // worker thread only
    Toolkit::Thread thread_;         // last: it runs on everything above
};

} // namespace kst
