/*
 * Runs queued tasks one after another on a worker thread and hands results to windows through one
 * mailbox per window. The worker's constructor starts the thread and waits until it is inside the
 * turnstile; the loop then pops tasks until the queue is closed or a stop is requested. Results go
 * in through post_message and are collected by the window with take_posted, both under the same
 * lock.
 */
#include "background_worker_win_msg.h"

#include <objbase.h>
#include <process.h>

#include <cerrno>

#include "replay/com_apartment.h"
#include "replay/log.h"
#include "replay/log/proxy.h"
#include "replay/scope.h"
#include "replay/checked_handle.h"
#include "replay/turnstile.h"
#include "util/string_format.h"

// One worker thread; destroying the worker closes the queue, waits until the thread has
// left its turnstile and then until the thread itself has ended, so nothing of it (its
// handle, the C runtime's thread data, code of this module) outlives the worker.
class background_worker_win_msg::worker : public replay::reference_counting::base<worker> {
public:
    worker(int index, replay::container::asynchronous_queue<task_ptr>& queue,
           replay::log_dispatcher& owner_log, background_worker_win_msg& owner);
    ~worker();

private:
    static unsigned __stdcall thread_main(void* argument);
    void run();
    void join() noexcept;

    replay::log_dispatcher log_;
    replay::turnstile turnstile_;
    replay::container::asynchronous_queue<task_ptr>& queue_;
    background_worker_win_msg& owner_;
    replay::checked_handle thread_;
};

background_worker_win_msg::worker::worker(int index, replay::container::asynchronous_queue<task_ptr>& queue,
                                          replay::log_dispatcher& owner_log, background_worker_win_msg& owner)
    : queue_(queue), owner_(owner)
{
    // Index 0 puts "[worker00] " before each line that goes on to the owner's log.
    log_.add_listener(
        std::make_unique<replay::log::proxy>(owner_log, util::string_printf("[worker%02d] ", index)));
    // Unlike _beginthread, this leaves the handle open for the caller, so join can still wait on
    // it after the thread has ended.
    const uintptr_t started = _beginthreadex(nullptr, 0, &worker::thread_main, this, 0, nullptr);
    if (!started) throw replay::exception("_beginthreadex failed (errno %d)", errno);
    thread_ = replay::checked_handle(reinterpret_cast<HANDLE>(started));
    try {
        replay::wait_checked(turnstile_.entered_event(), INFINITE);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the thread must
        // be ended here before the members it uses are destroyed.
        join();
        throw;
    }
}

background_worker_win_msg::worker::~worker()
{
    join();
}

void background_worker_win_msg::worker::join() noexcept
{
    try {
        // Closed before the stop is requested, because a thread blocked in pop would not get back
        // to its stop check by itself.
        queue_.close();
        turnstile_.stop_and_wait(INFINITE);
    } catch (...) {
        // The thread's own end is waited for below all the same.
    }
    WaitForSingleObject(thread_, INFINITE);
}

unsigned __stdcall background_worker_win_msg::worker::thread_main(void* argument)
{
    // An exception that left the thread function would end the whole process.
    try {
        static_cast<worker*>(argument)->run();
    } catch (...) {
        // Only entering or leaving the turnstile can fail here; nothing is left to tell.
    }
    return 0;
}

void background_worker_win_msg::worker::run()
{
    // Declared first and so left last: the COM apartment is already closed and the last line
    // logged when the turnstile reports the thread gone.
    replay::scope inside(turnstile_);
    try {
        replay::com_apartment apartment;
        replay::log_write(log_, 0, "started");
        while (!turnstile_.stop_requested()) {
            try {
                task_ptr next = queue_.pop();
                next->execute(log_, owner_);
            } catch (const replay::container::asynchronous_queue<task_ptr>::closed&) {
                break;
            } catch (...) {
                // A failing task is logged and the loop goes on with the next one; a closed queue
                // is what breaks out of it.
                replay::log_exception("processing failed");
            }
        }
        replay::log_write(log_, 0, "stopped");
    } catch (...) {
        replay::log_exception("terminated");
    }
}

background_worker_win_msg::background_worker_win_msg()
{
    log_.add_listener(std::make_unique<replay::log::proxy>(replay::get_global_log(), "[background] "));
    // The worker refers to the queue, the log and this object, so it has to end before they do;
    // the destructor's stop sees to that.
    replay::reference_counting::strong_ptr<worker> first(new worker(0, queue_, log_, *this));
    workers_.push_back(first);
}

background_worker_win_msg::~background_worker_win_msg()
{
    stop();
}

void background_worker_win_msg::stop()
{
    // Releasing the worker runs its destructor, which joins, so this blocks until a running task
    // has ended. It must not be called from a task, which would wait for its own thread. A second
    // call finds the list empty.
    workers_.clear();
}

void background_worker_win_msg::register_window(HWND window)
{
    replay::scope guard(lock_);
    // Creates an empty mailbox; registering a window again keeps what is already waiting.
    windows_[window];
}

void background_worker_win_msg::unregister_window(HWND window)
{
    // Declared before the guard, so the dropped payloads are destroyed after the lock has been
    // released.
    std::vector<posted> dropped;
    replay::scope guard(lock_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return;
    dropped.swap(found->second.items);
    windows_.erase(found);
}

bool background_worker_win_msg::post_message(HWND window, UINT message, std::unique_ptr<payload> data,
                                             LPARAM lparam)
{
    replay::scope guard(lock_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return false;
    mailbox& box = found->second;
    // Without a wake-up the window would never take it: a failed post keeps nothing.
    if (!box.wake_pending && !PostMessageW(window, message, 0, 0)) return false;
    // Three posts before the window takes them send one wake-up, with the first one's message
    // number, and leave three items that keep their own numbers.
    box.wake_pending = true;
    box.items.push_back({message, std::move(data), lparam});
    return true;
}

std::vector<background_worker_win_msg::posted> background_worker_win_msg::take_posted(HWND window)
{
    replay::scope guard(lock_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return {};
    // Cleared under the same lock that empties the mailbox, so the next post sends a new wake-up
    // and no item is left without one.
    found->second.wake_pending = false;
    std::vector<posted> taken;
    taken.swap(found->second.items);
    return taken;
}

void background_worker_win_msg::queue_task(const task_ptr& task)
{
    queue_.push(task);
}
