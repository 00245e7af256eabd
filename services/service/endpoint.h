#pragma once
// A binding to the background service on this machine: named pipe protocol, the
// endpoint of the suite settings, and the update interface's UUID as object UUID (for
// both interfaces, as the service expects). Only composed locally: a service that is not
// running shows up at the first call.
#include <windows.h>

#include <rpc.h>

#include "Toolkit/noncopyable.h"

namespace service {

class endpoint : public Toolkit::noncopyable {
public:
    // Reads m_service_end_point of the suite settings. Also sets the calling thread's
    // cancel time-out to 0, so a cancelled call on it ends at once. A binding that cannot
    // be composed throws rpc_error "service::endpoint::endpoint".
    endpoint();
    ~endpoint();

    RPC_BINDING_HANDLE handle() const { return binding_; }

private:
    RPC_BINDING_HANDLE binding_ = nullptr;
};

} // namespace service
