#include "kst/support_log_collection.h"

#include "kst/message_lightbox.h"
#include "log_files/collect_log_files.h"
#include "log_files/log_files_collector.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "translator/translator.h"

namespace kst {

void collect_logs_into_lightbox(log_files::log_files_collector& collector, translator& texts)
{
    try {
        collector.collect();
        const std::wstring title = texts.translate(L"LOG_COLLECTION_COMPLETE_TITLE");
        std::wstring text = texts.translate(L"LOG_COLLECTION_COMPLETE_TEXT");
        const std::wstring warnings = collector.warnings();
        if (!warnings.empty()) {
            log_files::show_warnings_file(warnings);
            text += log_files::review_warnings_text;
        }
        show_message_lightbox(title, text, lightbox_ok_only);
    } catch (const replay::exception_w& e) {
        const std::wstring text = L"Failed to collect log files. " + e.message_w();
        replay::log_error_w(L"%s", text.c_str());
        show_message_lightbox(L"Error Collecting Log Files", text, lightbox_ok_only);
    }
}

} // namespace kst
