#pragma once
// What the background worker's commands (and the settings watcher) answer the main view:
// reference-counted messages that the main view's consumer carries to its GUI thread,
// where each calls one operation of the view's handler.
#include <memory>
#include <string>

#include "Toolkit/MessageConsumer.h"
#include "replay/reference_counting.h"

namespace kst {

struct sorted_quarantine_rows;

// Implemented by the main view; the declaration order is the slot order.
class bw_message_handler {
public:
    virtual ~bw_message_handler() = default;
    virtual void on_product_config_changed() = 0;
    // scan_kind 1: quick scan, any other value: full scan.
    virtual void on_start_scan(int scan_kind, bool show_scan_page, bool spare_flag) = 0;
    virtual void on_language_changed(const std::wstring& language) = 0;
    virtual void on_start_update_definitions(bool spare_flag, int delay, bool show_form, bool scan_after) = 0;
    // The settings page's support-log collection ended (failure empty when it was made).
    virtual void on_logs_collected(const std::wstring& failure, const std::wstring& warnings) = 0;
    // A long quarantine list made into rows by the worker, for the quarantine page.
    virtual void on_quarantine_rows_sorted(const std::shared_ptr<sorted_quarantine_rows>& sorted) = 0;
    // The white list's sorting thread has sorted entries waiting.
    virtual void on_white_list_sorted() = 0;
};

class bw_message : public replay::reference_counting::base<bw_message> {
public:
    virtual ~bw_message() = default;
    virtual void dispatch(bw_message_handler& handler) const = 0;
};

using bw_message_ptr = replay::reference_counting::strong_ptr<bw_message>;
// The main view's consumer of these messages.
using bw_message_consumer = Toolkit::MessageConsumer<bw_message_ptr>;

} // namespace kst
