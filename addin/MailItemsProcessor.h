#pragma once
// A hidden window with a queue of Outlook items: a 10 ms timer takes one item per tick
// and hands it to process_mail_item, and stops when the queue is empty. Outlook's thread.
#include <windows.h>

#include <deque>
#include <memory>

#include "com/ptr.h"
#include "replay/gui/window.h"
#include "replay/log_dispatcher.h"

class MailItemsProcessor : public replay::gui::window {
public:
    // `log` is only stored here: it may be a member of a derived class built later.
    explicit MailItemsProcessor(replay::log_dispatcher& log);
    // Destroys the window, then stops the timer and releases the queued items.
    ~MailItemsProcessor() override;

    // Queues the items (a reference held each) and starts the timer when it is not running;
    // throws "failed to create timer (0x%08X)".
    void add_items(const std::deque<com::ptr<IDispatch>>& items);

    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

protected:
    virtual LRESULT message_handler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual void process_mail_item(const com::ptr<IDispatch>& item);
    virtual void on_queue_empty();

    replay::log_dispatcher& processor_log() { return log_; }

private:
    // Timer 1 of a window while it is held.
    class timer_holder {
    public:
        explicit timer_holder(HWND window) : window_(window) {}
        ~timer_holder() { KillTimer(window_, 1); }
        timer_holder(const timer_holder&) = delete;
        timer_holder& operator=(const timer_holder&) = delete;

    private:
        HWND window_;
    };

    void on_timer();

    replay::log_dispatcher& log_;
    std::deque<com::ptr<IDispatch>> queue_;
    std::unique_ptr<timer_holder> timer_;
};
