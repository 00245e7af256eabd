#include "Dulmaric/entry_points.h"

#include "replay/exception.h"
#include "replay/log.h"

namespace Dulmaric {

void check_engine_result(INT32 result)
{
    switch (result) {
    case DULM_RESULT_SUCCESS:
        return;
    case DULM_RESULT_BAD_PARAMETERS:
        throw replay::exception_w(L"Bad parameters passed to the engine");
    case DULM_RESULT_NOT_RUNNING:
        throw replay::exception_w(L"The engine is not up and running");
    case DULM_RESULT_FAILED:
        throw replay::exception_w(L"The engine fails the operation");
    default:
        // The engine's contract treats every other code as success; it is logged so an
        // unexpected answer can still be traced.
        replay::log_info("the engine returned the unknown result code %d, taken as success",
                         static_cast<int>(result));
        return;
    }
}

void throw_unbound(const char* name)
{
    replay::log_error("%s is not exported by Dulmaric.dll; the operation fails", name);
    throw replay::exception_w(L"The engine fails the operation");
}

} // namespace Dulmaric
