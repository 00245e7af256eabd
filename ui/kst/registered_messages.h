#pragma once
// The library's registered window messages, registered when the library is loaded. Their
// values are the same for every program on the desktop, so any process can post them:
// they carry nothing and only wake the main view, which then takes what this process
// queued for it.
#include <windows.h>

namespace kst {

struct registered_messages {
    UINT bw_msg;                  // "BW_MSG": background messages are waiting
    UINT switch_to_page;          // "SWITCH_TO_PAGE": page switches are waiting
    UINT clean_prev_scan_results; // "CLEAN_PREV_SCAN_RESULTS": the other edition cleared its results
};

const registered_messages& view_messages();

} // namespace kst
