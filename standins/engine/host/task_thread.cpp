/*
 * Keeps posted tasks in a map sorted by due time and runs them one after another on a single
 * thread. post and stop change the map under the lock and wake the thread, which then looks again
 * at what is due first.
 */
#include "task_thread.h"

namespace standins::engine::host {

task_thread::task_thread() : thread_([this] { run(); }) {}

task_thread::~task_thread()
{
    stop();
}

void task_thread::post(std::function<void()> task, unsigned delay_ms)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (stopping_) return;
    // Tasks with the same due time run in the order they were posted, as a multimap inserts equal
    // keys last.
    tasks_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms), std::move(task));
    changed_.notify_all();
}

void task_thread::stop()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
        tasks_.clear();
        changed_.notify_all();
    }
    // A task may call stop itself; a thread cannot join itself, so the loop then ends after that
    // task returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void task_thread::run()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto due = tasks_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
        // Released so that the task can post further tasks.
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        lock.lock();
    }
}

} // namespace standins::engine::host
