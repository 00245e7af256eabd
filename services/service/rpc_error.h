#pragma once
// A call to the background service that did not reach it or did not come back: the
// service is not running, the pipe is missing, access was denied or the call was cancelled.
#include <string>

#include "replay/exception.h"

namespace service {

class rpc_error : public replay::exception {
public:
    explicit rpc_error(const std::string& operation)
        : replay::exception(operation + ": RPC failed, service is unreachable")
    {}
};

} // namespace service
