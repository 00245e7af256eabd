#pragma once
// Client of the background service's update interface: starts and stops a definitions
// update and sets the update mode of a source.
#include <string>

#include "Toolkit/noncopyable.h"
#include "service/endpoint.h"

namespace service {

class update : public Toolkit::noncopyable {
public:
    // Binds; no call.
    explicit update(const std::wstring& product_id);

    // Procedure 2.
    long start();
    // Procedure 3.
    long stop();
    // Procedure 4 with the product id, the source name and the mode.
    long set_update_mode(const std::wstring& source, long mode);

private:
    endpoint endpoint_;
    std::wstring product_id_;
};

} // namespace service
