// The main view's update form: definitions updates asked for by the worker, their states
// and progress from the engine, and the scan that may follow (GUI thread).
#include "kst/main_view.h"

#include <string>

#include "htmlaux/htmlaux.h"
#include "kst/behavior_dialog.h"
#include "kst/percent_text.h"
#include "kst/scan_page_controller.h"
#include "qlhtml/find_element_or_throw.h"

namespace kst {
namespace {

// A delayed request waits this long whatever its number is: on_start_update_definitions only tests
// delay for non-zero, so 5 and 500 both give 60000 ms.
constexpr UINT update_delay_ms = 60000;

} // namespace

// The qualified name binds to Product::Localization's own translate, with no virtual dispatch and
// past a translate that the translator's class may declare itself.
std::wstring main_view::language_text(const wchar_t* key)
{
    return translator_.Product::Localization::translate(key);
}

// Shows one of the two buttons and hides the other: Cancel while an update is in progress, OK once
// it has ended. The download flag only picks the style class of the status line. A missing element
// throws, and by the time the buttons are looked up the status line has already changed.
void main_view::set_update_form(bool in_progress, bool download, const std::wstring& text)
{
    const htmlayout::element root = root_element();
    htmlayout::element status = qlhtml::find_element_or_throw(root, "#update-in-progress");
    status.set_attribute("class", download ? L"download" : L"check");
    status.set_text(text);
    const htmlayout::element ok = qlhtml::find_element_or_throw(root, "#update-ok-button");
    const htmlayout::element cancel = qlhtml::find_element_or_throw(root, "#update-cancel-button");
    if (in_progress) {
        htmlaux::hide_element(ok);
        htmlaux::show_element(cancel);
    } else {
        htmlaux::show_element(ok);
        htmlaux::hide_element(cancel);
    }
}

void main_view::set_update_progress_bar(int percent)
{
    qlhtml::find_element_or_throw(root_element(), "#update_progress_bar").set_value(std::to_wstring(percent));
}

void main_view::set_update_state(av::update_state state)
{
    switch (state) {
    case av::update_failed:
        set_update_form(false, true, language_text(L"UPDATE_FAILED"));
        // A failed update still runs the scan that was asked for, with the definitions already
        // there.
        run_scan_after_update();
        break;
    case av::update_checking:
        set_update_progress_bar(0);
        set_update_form(true, true, language_text(L"THREAT_CHECKING_STATUS"));
        break;
    case av::update_not_available:
    case av::update_finished:
        // Having nothing newer and having just finished look the same to the user. The form is
        // completed first, because run_scan_after_update may hide it and move on to the scan.
        set_update_form(false, false, language_text(L"UPDATE_UI_STATUS_UPTODAY"));
        set_update_progress_bar(100);
        run_scan_after_update();
        break;
    case av::update_downloading:
        set_update_form(true, true, percent_text(language_text(L"TRAYUPDATINGTEXT"), 0));
        break;
    case av::update_applying:
        set_update_form(true, true, language_text(L"UPDATE_UI_APPLYING"));
        break;
    case av::update_cancelled:
        // A cancelled update asked for no scan any more: the next one that succeeds, maybe
        // days later, must not start it.
        scan_after_update_ = false;
        call_dialog_method(root_element(), "#update-form", "hide");
        // The hidden form goes back to the bar and text of update_checking, so the next time it is
        // shown it does not open on the progress of the cancelled update.
        set_update_progress_bar(0);
        set_update_form(true, true, language_text(L"THREAT_CHECKING_STATUS"));
        break;
    default:
        break;
    }
}

void main_view::run_scan_after_update()
{
    if (!scan_after_update_) return;
    // Cleared before the scan starts, so one request gives one scan even if a second final state
    // follows.
    scan_after_update_ = false;
    call_dialog_method(root_element(), "#update-form", "hide");
    av::scan_settings settings = scan_page_->quick_scan_settings();
    settings.detect_viruses = true;
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats) != 0;
    settings.detect_only = engine_settings_.ap_detect_only;
    scan_page_->clear_previous_results(false);
    scan_page_->start_scan(settings, true);
}

void main_view::on_update_state_changed(av::update_state state)
{
    set_update_state(state);
}

// Turns the engine's counts into a whole percent, rounded down: 50 of 200 gives 25, 999 of 1000
// gives 99. The long double keeps done * 100 from overflowing 64 bits on large counts.
void main_view::on_update_progress(uint64_t done, uint64_t total)
{
    if (total == 0) return; // nothing to divide by: the form stays as it is
    // Held to 100: the engine may report more done than its total.
    const uint64_t percent =
        done >= total ? 100 : static_cast<uint64_t>(static_cast<long double>(done) * 100 / total);
    const std::wstring text = percent_text(language_text(L"TRAYUPDATINGTEXT"), percent);
    htmlayout::element status = qlhtml::find_element_or_throw(root_element(), "#update-in-progress");
    // The text contains the percent, so an equal text means there is nothing new to draw. Frequent
    // reports within one percent leave the page alone.
    if (text == status.text()) return;
    status.set_text(text);
    set_update_progress_bar(static_cast<int>(percent));
}

void main_view::on_start_update_definitions(bool /*spare_flag*/, int delay, bool show_form, bool scan_after)
{
    // Set on both paths, so the latest request decides: one without a scan drops the wish of an
    // earlier one still waiting.
    scan_after_update_ = scan_after;
    if (delay != 0) {
        update_timer_armed_ = true;
        // Setting a timer with the same window and id replaces the running one, so a second
        // delayed request starts the wait again. If no timer could be set, the flag must not stay
        // armed.
        if (!SetTimer(handle(), update_timer, update_delay_ms, nullptr)) update_timer_armed_ = false;
        return;
    }
    // Shown before the engine starts, so that a state the engine reports is not overwritten by
    // this one.
    set_update_state(av::update_checking);
    engine_->start_updating();
    if (show_form) call_dialog_method(root_element(), "#update-form", "show");
}

} // namespace kst
