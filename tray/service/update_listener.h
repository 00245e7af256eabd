#pragma once
// Connects the tray to the update service's notice pipe, tells the service its product,
// and reads notices on a thread of its own, handing each to the consumer on that thread.
// A bad notice is logged and skipped; when the service is not there or closes the pipe,
// the listener tries again every 5 s and sends the product id again.
#include <memory>
#include <string>

#include "CommonUpdate/Notice.h"
#include "Toolkit/MessageConsumer.h"
#include "Toolkit/Thread.h"
#include "Toolkit/ThreadWorker.h"
#include "service/update_pipe_reader.h"

namespace service {

class update_listener : public Toolkit::ThreadWorker {
public:
    using consumer = Toolkit::MessageConsumer<CommonUpdate::notice_ptr>;

    // Takes the pipe name from the suite settings (m_update_end_point), connects and
    // starts the thread. A service that is not there is logged ("update listener") and
    // looked for again by the thread. Other failures throw.
    update_listener(const std::wstring& first_message, consumer* notice_consumer);
    // Stops the thread and waits for it, then closes the pipe.
    ~update_listener() override;

    unsigned run() override;
    // Any thread: ends the reading or waiting thread.
    void stop() override;

private:
    // Every 5 s until the pipe is open again.
    void reconnect();
    // One message: its notice to the consumer, or a logged refusal; a lost pipe is logged.
    void read_and_deliver();

    consumer* consumer_; // not owned: the controller outlives the listener
    update_pipe_reader reader_;
    std::unique_ptr<Toolkit::Thread> thread_; // last: it goes first
};

} // namespace service
