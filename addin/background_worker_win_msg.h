#pragma once
// The add-in's worker: one thread that runs reference-counted tasks from a queue, away
// from Outlook's thread, and a registry of the windows that may receive their results.
// A result is never posted as a pointer: it waits in the window's mailbox here and the
// window, woken by at most one pending message, takes it on its own thread. A window
// that has unregistered gets nothing, so a late result can never reach a dead or reused
// handle.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/container/asynchronous_queue.h"
#include "replay/log_dispatcher.h"
#include "replay/mutex.h"
#include "replay/reference_counting.h"

class background_worker_win_msg {
public:
    class task : public replay::reference_counting::base<task> {
    public:
        virtual std::string name() const = 0;
        // On the worker thread; `log` is the worker's.
        virtual void execute(replay::log_dispatcher& log, background_worker_win_msg& owner) = 0;
        virtual ~task() = default;
    };
    using task_ptr = replay::reference_counting::strong_ptr<task>;

    // What a task hands to a window.
    class payload {
    public:
        virtual ~payload() = default;
    };
    struct posted {
        UINT message;
        std::unique_ptr<payload> data;
        LPARAM lparam;
    };

    background_worker_win_msg();
    // Stops the worker thread (a running task ends first; queued ones are dropped).
    ~background_worker_win_msg();
    background_worker_win_msg(const background_worker_win_msg&) = delete;
    background_worker_win_msg& operator=(const background_worker_win_msg&) = delete;

    void register_window(HWND window);
    // What waits for the window is dropped with it.
    void unregister_window(HWND window);

    // Any thread: keeps the data for a registered window and wakes it with `message`
    // (wParam and lParam 0) unless a wake-up is already pending. False, and nothing kept,
    // when the window is not registered or the wake-up cannot be posted.
    bool post_message(HWND window, UINT message, std::unique_ptr<payload> data, LPARAM lparam);
    // The window's thread, on the wake-up: everything posted to it so far, oldest first.
    std::vector<posted> take_posted(HWND window);

    void queue_task(const task_ptr& task);
    // Ends the worker thread now (the destructor does it otherwise).
    void stop();

    replay::log_dispatcher& log() { return log_; }

private:
    class worker;
    struct mailbox {
        std::vector<posted> items;
        bool wake_pending = false;
    };

    replay::mutex lock_;
    std::map<HWND, mailbox> windows_;
    replay::log_dispatcher log_;
    replay::container::asynchronous_queue<task_ptr> queue_;
    std::vector<replay::reference_counting::strong_ptr<worker>> workers_;
};
