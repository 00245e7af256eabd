#include "background_worker_win_msg.h"

#include <objbase.h>
#include <process.h>

#include <cerrno>

#include "replay/com_apartment.h"
#include "replay/log.h"
#include "replay/log/proxy.h"
#include "replay/scope.h"
#include "replay/turnstile.h"
#include "util/string_format.h"

// One worker thread; destroying the worker closes the queue and waits until the thread
// has left its turnstile.
class background_worker_win_msg::worker : public replay::reference_counting::base<worker> {
public:
    worker(int index, replay::container::asynchronous_queue<task_ptr>& queue,
           replay::log_dispatcher& owner_log, background_worker_win_msg& owner);
    ~worker();

private:
    static void __cdecl thread_main(void* argument);
    void run();

    replay::log_dispatcher log_;
    replay::turnstile turnstile_;
    replay::container::asynchronous_queue<task_ptr>& queue_;
    background_worker_win_msg& owner_;
};

namespace {

// A reference on the add-in's own module, so the DLL cannot be unloaded while the thread
// still runs its last instructions.
HMODULE hold_own_module()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&hold_own_module),
                       &module);
    return module;
}

} // namespace

background_worker_win_msg::worker::worker(int index, replay::container::asynchronous_queue<task_ptr>& queue,
                                          replay::log_dispatcher& owner_log, background_worker_win_msg& owner)
    : queue_(queue), owner_(owner)
{
    log_.add_listener(
        std::make_unique<replay::log::proxy>(owner_log, util::string_printf("[worker%02d] ", index)));
    if (_beginthread(&worker::thread_main, 0, this) == static_cast<uintptr_t>(-1))
        throw replay::exception("_beginthread failed (errno %d)", errno);
    replay::wait_checked(turnstile_.entered_event(), INFINITE);
}

background_worker_win_msg::worker::~worker()
{
    queue_.close();
    turnstile_.stop_and_wait(INFINITE);
}

void __cdecl background_worker_win_msg::worker::thread_main(void* argument)
{
    HMODULE module = hold_own_module();
    try {
        static_cast<worker*>(argument)->run();
    } catch (...) {
        // Only entering or leaving the turnstile can fail here; nothing is left to tell.
    }
    if (module) FreeLibraryAndExitThread(module, 0);
}

void background_worker_win_msg::worker::run()
{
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
    replay::reference_counting::strong_ptr<worker> first(new worker(0, queue_, log_, *this));
    workers_.push_back(first);
}

background_worker_win_msg::~background_worker_win_msg()
{
    stop();
}

void background_worker_win_msg::stop()
{
    workers_.clear();
}

void background_worker_win_msg::register_window(HWND window)
{
    replay::scope guard(lock_);
    windows_[window];
}

void background_worker_win_msg::unregister_window(HWND window)
{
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
    box.items.push_back({message, std::move(data), lparam});
    if (!box.wake_pending && PostMessageW(window, message, 0, 0)) box.wake_pending = true;
    return true;
}

std::vector<background_worker_win_msg::posted> background_worker_win_msg::take_posted(HWND window)
{
    replay::scope guard(lock_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return {};
    found->second.wake_pending = false;
    std::vector<posted> taken;
    taken.swap(found->second.items);
    return taken;
}

void background_worker_win_msg::queue_task(const task_ptr& task)
{
    queue_.push(task);
}
