#include "kst/registered_messages.h"

namespace kst {
namespace {

// Made while the library loads: registering a message loads nothing.
const registered_messages messages = {RegisterWindowMessageW(L"BW_MSG"),
                                      RegisterWindowMessageW(L"SWITCH_TO_PAGE"),
                                      RegisterWindowMessageW(L"CLEAN_PREV_SCAN_RESULTS")};

} // namespace

const registered_messages& view_messages()
{
    return messages;
}

} // namespace kst
