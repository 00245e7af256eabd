#pragma once
// One worker thread running posted tasks in due-time order: the steps of a definitions
// update, delayed answers, scans of single objects.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace standins::engine::host {

class task_thread {
public:
    task_thread();
    ~task_thread();
    task_thread(const task_thread&) = delete;
    task_thread& operator=(const task_thread&) = delete;

    void post(std::function<void()> task, unsigned delay_ms = 0);
    // Drops what is still waiting and ends the thread.
    void stop();

private:
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace standins::engine::host
