#pragma once
// What the scan of one mail found, built on the worker thread and acted on in Outlook's
// thread (Filter::on_result). Numbers are 1-based attachment positions, ascending.
#include <cstdint>
#include <string>
#include <vector>

#include "background_worker_win_msg.h"

struct scan_result : background_worker_win_msg::payload {
    std::wstring message_id;
    std::vector<std::wstring> attachment_names; // every attachment, in the mail's order
    std::vector<int32_t> infected_numbers;
    std::vector<std::wstring> infected_names;
    std::vector<std::wstring> threat_names;
    // Attachments that were not scanned, ascending: an attached item, bytes that could not
    // be read, a scan that timed out or was not reached because the scan failed.
    std::vector<int32_t> unscanned_numbers;
};
