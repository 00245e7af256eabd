// The main view's HTML events: the update buttons and the bottom links it handles itself,
// every other click offered to the pages in a fixed order (GUI thread).
#include "kst/main_view.h"

#include "Dulmaric/entry_points.h"
#include "kst/behavior_dialog.h"
#include "kst/exception_reporter.h"
#include "kst/header_links.h"
#include "kst/help_page_controller.h"
#include "kst/message_lightbox.h"
#include "kst/quarantine_page_controller.h"
#include "kst/scan_page_controller.h"
#include "kst/settings_page_controller.h"
#include "kst/tray_launcher.h"
#include "kst/web_links.h"
#include "kst/white_list_controller.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "suite_resources/site_links.h"

namespace kst {

// One pointer stands for every page, so header_links_ has to be the last one set and the first one
// reset. Otherwise the handlers below, which use the page pointers and engine_ without testing
// them, could reach a null one.
bool main_view::pages_complete() const
{
    return header_links_ != nullptr;
}

// The view's own buttons are matched first, two by name and two by id, and each returns, so no
// page hears of them. Any other click passes through the suite link and the lightbox before it is
// offered to the pages.
void main_view::on_html_button_click(htmlayout::element target)
{
    try {
        if (!pages_complete()) return;
        const std::wstring id = target.get_attribute("id");
        const std::wstring name = target.get_attribute("name");
        if (name == L"btn_defs_update") {
            replay::log_info("Btn Defs Updt");
            call_dialog_method(root_element(), "#update-form", "show");
            launch_tray_command(L"/defs_update");
            return;
        }
        if (name == L"btn_product_update") {
            replay::log_info("Btn Prod Updt");
            launch_tray_command(L"/product_update");
            return;
        }
        // Only the request goes out here: the form stays up and keeps its state, unlike with the
        // OK button below.
        if (id == L"update-cancel-button") {
            Dulmaric::invoke(&Dulmaric::entry_points::DULM_cancel_updating, "DULM_cancel_updating",
                             engine_->handle());
            return;
        }
        if (id == L"update-ok-button") {
            // The form is hidden before its state is set back to update_checking, so the reset
            // does not happen in view of the user.
            call_dialog_method(root_element(), "#update-form", "hide");
            set_update_state(av::update_checking);
            return;
        }

        // Called for every button that gets this far, and it reports nothing back: a click that
        // opened a suite link still goes on to the lightbox and the pages.
        on_suite_link(target);
        // An answer is told to both pages, whichever of them asked, and does not end the click:
        // the same target is still offered to the chain below.
        if (lightbox_answer(target)) {
            settings_page_->on_lightbox_closed();
            scan_page_->on_lightbox_answer();
        }
        // The first to return true ends the click, so a button two of them would accept goes to
        // the earlier one. The header links come last and their result is not needed.
        if (scan_page_->handle_click(target)) return;
        if (quarantine_page_->handle_click(target)) return;
        if (white_list_->on_button_click(*engine_, target)) return;
        header_links_->handle_click(target);
    } catch (...) {
        report_exception("main_view::on_html_button_click");
    }
}

// Links are matched by id, except "show_logs", which goes by name. The chain is shorter than for
// buttons: the quarantine page and the white list are not asked.
void main_view::on_html_hyperlink_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& /*event*/)
{
    try {
        if (!pages_complete()) return;
        const std::wstring id = he.get_attribute("id");
        if (id == L"supp_btn") {
            open_web_link(L"Support");
            return;
        }
        if (id == L"btn_facebook") {
            open_web_link(L"FACEBOOK");
            return;
        }
        if (id == L"btn_bottom_update") {
            replay::log_info("Link Prod Updt");
            launch_tray_command(L"/product_update");
            return;
        }
        // The view takes every link before the pages see it.
        if (he.get_attribute("name") == L"show_logs") {
            settings_page_->show_log_folder();
            return;
        }
        if (scan_page_->handle_click(he)) return;
        if (header_links_->handle_click(he)) return;
        if (help_page_->on_link(he)) return;
        // The settings and overview pages do the cancelling.
        if (id == L"settings_cancel_update" || id == L"overview_cancel_update")
            replay::log_info("Cancelling update");
    } catch (...) {
        report_exception("main_view::on_html_hyperlink_click");
    }
}

void main_view::on_suite_link(const htmlayout::element& he)
{
    ::suite_resources::open_suite_link(he.get_attribute("pcode"), he.get_attribute("goto"));
}

void main_view::on_html_selection_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& /*event*/)
{
    try {
        if (!pages_complete()) return;
        // Both pages get every selection change and neither can claim it, so each has to recognise
        // its own elements.
        scan_page_->update_start_custom_scan(he);
        quarantine_page_->on_selection_changed(he);
    } catch (...) {
        report_exception("main_view::on_html_selection_changed");
    }
}

void main_view::on_html_select_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& /*event*/)
{
    try {
        if (!pages_complete()) return;
        scan_page_->expand_tree_node(he);
    } catch (...) {
        report_exception("main_view::on_html_select_state_changed");
    }
}

void main_view::on_html_row_dbl_click(htmlayout::element /*he*/, QLH_BEHAVIOR_EVENT_PARAMS& /*event*/)
{
    try {
        if (!pages_complete()) return;
        // The row is not passed on: the settings page learns only that a double click happened
        // somewhere in the document.
        settings_page_->on_row_double_click();
    } catch (...) {
        report_exception("main_view::on_html_row_dbl_click");
    }
}

void main_view::on_html_menu_item_click(htmlayout::element /*he*/, QLH_BEHAVIOR_EVENT_PARAMS& event)
{
    try {
        // The item comes from the event's target; the element handed to the handler is not used.
        if (!pages_complete()) return;
        // Every menu hears of the item: each knows its own.
        const htmlayout::element item(event.target);
        // An exception from one of these keeps the item from those after it, since one try covers
        // all three.
        quarantine_page_->on_context_menu_item(item);
        settings_page_->on_context_menu_item(item);
        white_list_->on_context_menu_item(*engine_, item);
    } catch (...) {
        report_exception("main_view::on_html_menu_item_click");
    }
}

void main_view::on_html_element_expanded(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& /*event*/)
{
    try {
        if (!pages_complete()) return;
        help_page_->on_element_expanded(he);
    } catch (...) {
        report_exception("main_view::on_html_element_expanded");
    }
}

} // namespace kst
