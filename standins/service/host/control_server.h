#pragma once
// The control pipe: one command per connection (see control_client.h), run in order.
//   notice <product|*> <text>      the text in UTF-8 as one message to the product's clients
//   raw <product|*> <bytes>        a message of that many bytes ("x") to the product's clients
//   clients [product|*]            the number of connected clients (identified by their first message)
//   close-notices [milliseconds]   closes every notice pipe instance, as a service restart does;
//                                  the pipe is gone for that long (default 0), then listens again
//   result <procedure> <value>     the result of an RPC procedure from now on (names as traced)
//   stop                           ends the service
#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/message_pipe.h"
#include "notice_server.h"
#include "procedures.h"

namespace standins::service::host {

class control_server {
public:
    control_server(std::wstring name, notice_server& notices, procedures& calls);

    // False (with *error) when the control pipe cannot be made.
    bool listen(unsigned long* error);
    // Serves commands until "stop" or until `parent` (if any) ends.
    void run(HANDLE parent);

private:
    engine::unique_handle make_instance(bool first, unsigned long* error) const;
    uint32_t execute(const std::vector<std::wstring>& words, std::wstring& answer);

    const std::wstring name_;
    notice_server& notices_;
    procedures& procedures_;
    engine::unique_handle waiting_;
    bool stopping_ = false;
};

} // namespace standins::service::host
