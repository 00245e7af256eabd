#pragma once
// The settings page's collection of the support logs: the same archive as "/collectlogs",
// told in the user's language in the main view's message box. The collection runs on the
// background worker (it copies, decrypts and zips every log: seconds to minutes), the
// message box on the GUI thread.
#include <string>

class translator;

namespace log_files {
class log_files_collector;
}

namespace kst {

struct log_collection_outcome {
    // Empty when the archive was made; else the reason told to the user.
    std::wstring failure;
    std::wstring warnings;
};

// Any thread. Collects, and writes and opens Warnings.txt when something could not be
// collected. A replay::exception_w or another std::exception of the collection (out of
// memory included) becomes the failure; other exceptions pass to the caller.
log_collection_outcome collect_support_logs(log_files::log_files_collector& collector);

// GUI thread: "LOG_COLLECTION_COMPLETE_TITLE"/"..._TEXT" (with the review sentence when
// there were warnings), or "Error Collecting Log Files", in the message lightbox, OK only.
void show_log_collection_outcome(const log_collection_outcome& outcome, translator& texts);

} // namespace kst
