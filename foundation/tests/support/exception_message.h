#pragma once
// The message of the product exception an action throws, for tables of failure cases.
#include <functional>
#include <string>

#include "replay/exception.h"

namespace test_support {

// "(no error)" when the action returns.
inline std::string message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const replay::exception& e) {
        return e.message();
    }
    return "(no error)";
}

} // namespace test_support
