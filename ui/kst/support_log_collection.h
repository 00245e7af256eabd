#pragma once
// The settings page's collection of the support logs: the same archive as "/collectlogs",
// told in the user's language in the main view's message box. GUI thread.
class translator;

namespace log_files {
class log_files_collector;
}

namespace kst {

// Collects, writes and opens Warnings.txt when something could not be collected, and shows
// "LOG_COLLECTION_COMPLETE_TITLE"/"..._TEXT" (or "Error Collecting Log Files" for a
// replay::exception_w of the collection) in the message lightbox, OK only. Other
// exceptions pass to the caller.
void collect_logs_into_lightbox(log_files::log_files_collector& collector, translator& texts);

} // namespace kst
