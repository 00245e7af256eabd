#pragma once
// Reads the update service's notices from its pipe on a thread of its own and hands
// each to the consumer. For now only its place in the controller: it is made with the
// first message and the consumer and delivers nothing yet.
#include <string>

#include "CommonUpdate/Notice.h"
#include "Toolkit/MessageConsumer.h"

namespace service {

class update_listener {
public:
    using consumer = Toolkit::MessageConsumer<CommonUpdate::notice_ptr>;

    update_listener(const std::wstring& first_message, consumer* notice_consumer)
        : first_message_(first_message), consumer_(notice_consumer)
    {}
    update_listener(const update_listener&) = delete;
    update_listener& operator=(const update_listener&) = delete;

private:
    std::wstring first_message_;
    consumer* consumer_; // not owned: the controller outlives the listener
};

} // namespace service
