/*
 * Runs a log collector, reduces how it ended to two texts and shows them in a message box.
 * collect_support_logs fills the outcome and show_log_collection_outcome reads it; they share
 * nothing else, so they can run on different threads. A failure text takes precedence over
 * warnings.
 */
#include "kst/support_log_collection.h"

#include <exception>

#include "kst/message_lightbox.h"
#include "log_files/collect_log_files.h"
#include "log_files/log_files_collector.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "translator/translator.h"

namespace kst {

log_collection_outcome collect_support_logs(log_files::log_files_collector& collector)
{
    log_collection_outcome outcome;
    try {
        collector.collect();
        outcome.warnings = collector.warnings();
        // This call is inside the try as well: if it throws a std::exception, the run counts as
        // failed, while the warnings already taken stay in the outcome.
        if (!outcome.warnings.empty()) log_files::show_warnings_file(outcome.warnings);
    } catch (const replay::exception_w& e) {
        outcome.failure = e.message_w();
    } catch (const std::exception&) {
        // Out of memory and the like: the user is told too, not only the log.
        outcome.failure = log_files::collection_failure_text();
    }
    if (!outcome.failure.empty())
        replay::log_error_w(L"Failed to collect log files. %s", outcome.failure.c_str());
    return outcome;
}

void show_log_collection_outcome(const log_collection_outcome& outcome, translator& texts)
{
    if (!outcome.failure.empty()) {
        show_message_lightbox(L"Error Collecting Log Files",
                              L"Failed to collect log files. " + outcome.failure, lightbox_ok_only);
        return;
    }
    const std::wstring title = texts.translate(L"LOG_COLLECTION_COMPLETE_TITLE");
    std::wstring text = texts.translate(L"LOG_COLLECTION_COMPLETE_TEXT");
    if (!outcome.warnings.empty()) text += log_files::review_warnings_text;
    show_message_lightbox(title, text, lightbox_ok_only);
}

} // namespace kst
