/*
 * Works through a queue of Outlook items on a window timer, so the thread returns to its message
 * loop between items. add_items() fills the queue and starts the timer, and each tick reaches
 * on_timer() through handle_message() and message_handler(). timer_ is set exactly while the timer
 * is meant to run.
 */
#include "MailItemsProcessor.h"

#include "replay/exception.h"
#include "replay/gui/window_class.h"
#include "replay/log.h"

namespace {

const replay::gui::window_class& processor_class()
{
    static const replay::gui::window_class registered =
        replay::gui::register_window_class(L"KSOutlook_mail_items_processor");
    return registered;
}

} // namespace

MailItemsProcessor::MailItemsProcessor(replay::log_dispatcher& log) : log_(log)
{
    // Messages sent during creation reach this class's message_handler(), since the derived part
    // does not exist yet.
    create_window(processor_class(), nullptr, 0);
}

MailItemsProcessor::~MailItemsProcessor()
{
    destroy_window();
    timer_.reset();
    queue_.clear();
}

void MailItemsProcessor::add_items(const std::deque<com::ptr<IDispatch>>& items)
{
    queue_.insert(queue_.end(), items.begin(), items.end());
    if (timer_) return;
    // On failure timer_ stays empty and the items stay queued, so the next add_items() tries
    // again.
    if (!SetTimer(handle(), 1, 10, nullptr))
        throw replay::exception("failed to create timer (0x%08X)", static_cast<unsigned>(GetLastError()));
    timer_ = std::make_unique<timer_holder>(handle());
}

LRESULT MailItemsProcessor::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return message_handler(window, message, wparam, lparam);
}

LRESULT MailItemsProcessor::message_handler(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_TIMER) return DefWindowProcW(window, message, wparam, lparam);
    try {
        on_timer();
        return 0;
    } catch (...) {
        replay::log_exception("MailItemsProcessor::message_handler", &log_);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void MailItemsProcessor::on_timer()
{
    if (!queue_.empty()) {
        com::ptr<IDispatch> item = queue_.front();
        // Removed before processing, so an item that throws is logged and not retried. Items added
        // meanwhile keep the timer running through the check below.
        queue_.pop_front();
        try {
            process_mail_item(item);
        } catch (...) {
            replay::log_exception("processing failed", &log_);
        }
        if (!queue_.empty()) return;
    }
    timer_.reset();
    on_queue_empty();
}

void MailItemsProcessor::process_mail_item(const com::ptr<IDispatch>&) {}

void MailItemsProcessor::on_queue_empty() {}
