#pragma once
// The service answered a call with 0: it refused what it was asked.
#include <string>

#include "replay/exception.h"

namespace service {

class bad_usage : public replay::exception {
public:
    explicit bad_usage(const std::string& operation)
        : replay::exception(operation + ": function call failed, invalid usage")
    {}
};

} // namespace service
