// How work reaches the main view's GUI thread: the two consumers, the window messages and
// timers, page switches, and the handlers of the background messages.
#include "kst/main_view.h"

#include <utility>
#include <vector>

#include "av/message.h"
#include "config/folders.h"
#include "config/product.h"
#include "htmlaux/htmlaux.h"
#include "kst/commands/background_commands.h"
#include "kst/common_controls.h"
#include "kst/exception_reporter.h"
#include "kst/messages/bw_messages.h"
#include "kst/navigation.h"
#include "kst/overview_page_controller.h"
#include "kst/quarantine_page_controller.h"
#include "kst/registered_messages.h"
#include "kst/scan_page_controller.h"
#include "kst/settings_page_controller.h"
#include "kst/white_list_controller.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "replay/stopwatch.h"

namespace kst {
namespace {

// Engine messages are waiting: arms timer 3. Posted only inside this process, and like
// the registered messages it carries nothing.
constexpr UINT engine_messages_waiting = WM_APP + 1;
constexpr UINT pending_calls_delay_ms = 1;
// A slice of a burst; with the paint that may follow it, the longest the window
// keeps anyone waiting while threats stream in.
constexpr ULONGLONG pending_calls_slice_ms = 30;
// After a turn that ran messages, more are likely on their way (a scan reports one
// threat at a time): they gather this long and run in one turn, rather than each
// waking the window on its own.
constexpr UINT pending_calls_gather_ms = 10;
// A turn that ran this long leaves a due redraw of the threat list to the next turn.
constexpr ULONGLONG pending_calls_redraw_room_ms = 20;

// The end of a scan draws the report: it starts a turn of its own rather than follow a
// slice of threats.
bool starts_own_turn(const av::message& message)
{
    const auto* state = dynamic_cast<const av::engine_state_message*>(&message);
    return state && (state->state() == av::scan_finsihed || state->state() == av::scan_canceled);
}

} // namespace

// ---- consumers (any thread) ----

void main_view::take(av::message_ptr message)
{
    bool wake = false;
    {
        replay::scope guard(pending_calls_);
        pending_calls_.push(std::move(message));
        wake = !pending_calls_woken_;
        pending_calls_woken_ = true;
    }
    if (!wake) return;
    // SetTimer needs the window's own thread: the GUI thread arms timer 3 when woken.
    const HWND window = window_for_threads_;
    if (window && PostMessageW(window, engine_messages_waiting, 0, 0)) return;
    replay::log_error("failed to wake the main view (%u): engine messages dropped",
                      static_cast<unsigned>(GetLastError()));
    drop_pending_calls();
}

void main_view::take(bw_message_ptr message)
{
    if (!background_messages_.post(window_for_threads_, view_messages().bw_msg, std::move(message)))
        replay::log_error("failed to wake the main view: background messages dropped");
}

void main_view::product_config_written(const replay::watched_file& /*file*/, void* view)
{
    try {
        static_cast<main_view*>(view)->take(bw_message_ptr(new messages::product_config_changed()));
    } catch (...) {
        report_exception("main_view::product_config_written");
    }
}

void main_view::request_page(const std::wstring& name)
{
    if (!page_requests_.post(handle(), view_messages().switch_to_page, name))
        replay::log_error("failed to wake the main view: page switch dropped");
}

// ---- GUI thread ----

LRESULT main_view::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    try {
        const registered_messages& ids = view_messages();
        if (message == ids.bw_msg) {
            run_background_messages();
            return 0;
        }
        if (message == ids.switch_to_page) {
            run_page_requests();
            return 0;
        }
        if (message == ids.clean_prev_scan_results) {
            if (scan_page_) scan_page_->on_other_edition_cleared();
            return 0;
        }
        switch (message) {
        case engine_messages_waiting:
            // Run at once: a timer comes only after every posted message and paint, so
            // the engine's first state would wait behind the whole start-up. The pages
            // still being built, timer 3 brings them later.
            if (pages_complete())
                run_pending_calls();
            else
                SetTimer(window, pending_calls_timer, pending_calls_delay_ms, nullptr);
            return 0;
        case WM_KEYDOWN:
            if (settings_page_) settings_page_->on_key(static_cast<UINT>(wparam));
            break;
        case WM_TIMER:
            if (on_timer(wparam)) return 0;
            break;
        case WM_DESTROY:
            // Nothing queued can run any more; what comes later finds the queues empty,
            // fails to wake the window and is released at once.
            window_for_threads_ = nullptr;
            drop_all_calls();
            background_messages_.clear();
            page_requests_.clear();
            break;
        default:
            break;
        }
    } catch (...) {
        report_exception("main_view::on_message");
    }
    return html_base::on_message(window, message, wparam, lparam);
}

bool main_view::on_timer(UINT_PTR id)
{
    static_assert(scan_elapsed_timer == scan_page_controller::elapsed_timer, "the scan page arms it");
    switch (id) {
    case commit_timer:
        prepare_common_controls();
        if (engine_) engine_->commit_changes(false);
        return false;
    case update_timer:
        if (!update_timer_armed_) return true; // not the view's own timer
        update_timer_armed_ = false;
        KillTimer(handle(), update_timer);
        if (engine_) engine_->start_updating();
        return false;
    case pending_calls_timer:
        run_pending_calls();
        return true;
    case scan_elapsed_timer:
        if (scan_page_) scan_page_->refresh_elapsed_time();
        return true;
    case log_list_timer:
        if (settings_page_) settings_page_->refresh_log_list(false);
        return true;
    case log_removal_timer:
        if (settings_page_)
            settings_page_->check_log_removal();
        else
            KillTimer(handle(), log_removal_timer);
        return true;
    default:
        return false;
    }
}

void main_view::run_pending_calls(bool until_shown)
{
    KillTimer(handle(), pending_calls_timer);
    if (!pages_complete()) {
        replay::log_error("main view: %u engine messages dropped, the pages are not complete",
                          static_cast<unsigned>(drop_all_calls()));
        return;
    }
    // Timed on the performance counter: under Wine GetTickCount64 lags while the system's
    // server is busy (a scan's burst of threats), and slices timed by it ran long.
    const replay::stopwatch turn;
    // A redraw of the threat list that is due comes first and counts against the slice,
    // so that a redraw never follows a full slice in one go.
    bool ran = show_threats_when_due(turn, 0) == 0;
    bool ran_messages = false;
    // A long burst (a scan finding thousands of threats) is taken in slices, so the window
    // paints and answers between them; timer 3 brings the rest.
    // The slice's log lines (one per threat) go to the log file in one write.
    replay::log_batch log_lines;
    bool more = false;
    for (;;) {
        if (taken_calls_.empty()) taken_calls_ = pending_calls_.take_all();
        if (taken_calls_.empty()) break;
        if (turn.elapsed_ms() >= pending_calls_slice_ms || (ran && starts_own_turn(*taken_calls_.front()))) {
            more = true;
            break;
        }
        const av::message_ptr call = std::move(taken_calls_.front());
        taken_calls_.pop();
        // One failing message must not hold back the ones behind it.
        try {
            dispatching_ = call;
            call->dispatch(*this);
        } catch (...) {
            report_exception("main_view::on_message");
        }
        dispatching_ = av::message_ptr();
        ran = true;
        ran_messages = true;
        if (until_shown && !waiting_) {
            // The rest after the first paint, which a timer waits for.
            SetTimer(handle(), pending_calls_timer, pending_calls_delay_ms, nullptr);
            return;
        }
    }
    if (more) {
        continue_pending_calls(); // the view stays woken
        return;
    }
    // When none follow, the last threats come with the timer.
    UINT next_ms = ran_messages ? pending_calls_gather_ms : 0;
    const int redraw_ms = show_threats_when_due(turn, pending_calls_redraw_room_ms);
    if (redraw_ms > 0 && (next_ms == 0 || static_cast<UINT>(redraw_ms) < next_ms))
        next_ms = static_cast<UINT>(redraw_ms);
    {
        replay::scope guard(pending_calls_);
        if (!pending_calls_.empty()) next_ms = pending_calls_delay_ms;
        // A message that comes while only a later redraw is armed wakes the view itself.
        pending_calls_woken_ = next_ms != 0 && next_ms <= pending_calls_gather_ms;
    }
    if (next_ms != 0) SetTimer(handle(), pending_calls_timer, next_ms, nullptr);
}

void main_view::continue_pending_calls()
{
    // A timer comes 10 ms late at the soonest, which a long burst would pay between
    // every two slices. With no input or timer waiting, the window paints now and the
    // next slice is posted; otherwise timer 3 lets them through first.
    if (HIWORD(GetQueueStatus(QS_INPUT | QS_TIMER)) == 0) {
        UpdateWindow(handle());
        if (PostMessageW(handle(), engine_messages_waiting, 0, 0)) return;
    }
    SetTimer(handle(), pending_calls_timer, pending_calls_delay_ms, nullptr);
}

int main_view::show_threats_when_due(const replay::stopwatch& turn, ULONGLONG room_ms)
{
    // The threats reach the list in one redraw at most every 200 ms.
    try {
        if (!scan_page_) return -1;
        int due = scan_page_->threats_due_in();
        // A turn that took most of its slice leaves the redraw to the next one.
        if (due == 0 && room_ms != 0 && turn.elapsed_ms() >= room_ms) due = 1;
        if (due == 0) scan_page_->show_found_threats();
        return due;
    } catch (...) {
        report_exception("main_view::on_message");
    }
    return -1;
}

size_t main_view::drop_pending_calls()
{
    std::vector<av::message_ptr> dropped; // released outside the lock
    replay::scope guard(pending_calls_);
    while (!pending_calls_.empty()) dropped.push_back(pending_calls_.pop());
    pending_calls_woken_ = false;
    return dropped.size();
}

size_t main_view::drop_all_calls()
{
    const size_t taken = taken_calls_.size();
    taken_calls_ = {};
    return taken + drop_pending_calls();
}

void main_view::run_background_messages()
{
    if (!pages_complete()) {
        replay::log_error("main view: %u background messages dropped, the pages are not complete",
                          static_cast<unsigned>(background_messages_.take_all().size()));
        return;
    }
    for (const bw_message_ptr& message : background_messages_.take_all()) {
        try {
            message->dispatch(*this);
        } catch (...) {
            report_exception("main_view::on_message");
        }
    }
}

void main_view::run_page_requests()
{
    for (const std::wstring& name : page_requests_.take_all()) {
        try {
            switch_to_page(name);
        } catch (...) {
            report_exception("main_view::on_message");
        }
    }
}

void main_view::switch_to_page(const std::wstring& name)
{
    select_page(root_element(), name);
}

// ---- background messages ----

void main_view::on_product_config_changed()
{
    replay::log_info("on_product_config_changed");
    if (overview_page_) overview_page_->update_summary_report();
    if (settings_page_) {
        settings_page_->update_network_drives();
        settings_page_->set_game_mode();
        settings_page_->update_toolkit_messaging();
    }
}

void main_view::on_logs_collected(const std::wstring& failure, const std::wstring& warnings)
{
    if (settings_page_) settings_page_->on_logs_collected(failure, warnings);
}

void main_view::on_quarantine_rows_sorted(const std::shared_ptr<sorted_quarantine_rows>& sorted)
{
    if (quarantine_page_) quarantine_page_->on_rows_sorted(sorted);
}

void main_view::on_white_list_sorted()
{
    if (white_list_) white_list_->take_sorted_rows();
}

void main_view::on_start_scan(int scan_kind, bool show_scan_page, bool /*spare_flag*/)
{
    try {
        if (!scan_page_) return;
        av::scan_settings settings =
            scan_kind == 1 ? scan_page_->quick_scan_settings() : scan_page_->full_scan_settings();
        settings.detect_spyware = true;
        settings.detect_viruses = true;
        settings.detect_only = engine_settings_.ap_detect_only;
        scan_page_->start_scan(settings, show_scan_page);
    } catch (...) {
        report_exception("main_view::on_start_scan");
    }
}

void main_view::on_language_changed(const std::wstring& language)
{
    try {
        // The settings page's first attach announces the language the texts already are
        // in and product.cfg already holds: nothing to translate again or to write.
        if (translator_.language_code() != language) {
            translator_.set_language(language);
            translator_.refresh(std::wstring());
        }
        config::product product(config::product_cfg_path());
        if (product.language() != language) product.set_language(language);

        const htmlayout::element root = root_element();
        try {
            htmlayout::element link = qlhtml::find_element_or_throw(root, "#quick_tip_url");
            htmlaux::hide_element(link);
            if (worker_) tip_.load(language, worker_->queue(), *this);
            translator_.set_value(L"quick_tip_text", tip_.text());
            if (!tip_.url().empty()) {
                htmlaux::show_element(link);
                link.set_attribute("href", tip_.url());
            }
        } catch (...) {
            replay::log_error_w(L"tip::load: %s", exception_text().c_str());
        }

        // The service and the tray are told on the worker: the window goes on meanwhile.
        background_worker::command_ptr announce(new commands::announce_language(language));
        if (worker_)
            worker_->queue().take(announce);
        else
            announce->run();

        if (root) {
            root.update(true);
            InvalidateRect(handle(), nullptr, FALSE);
        }
    } catch (...) {
        report_exception("main_view::on_language_changed");
    }
}

} // namespace kst
