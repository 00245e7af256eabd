#pragma once
// Test equipment: an engine-message consumer that records every message it takes as a
// line of text with the time it arrived, and lets a test wait for lines to appear.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "av/engine.h"
#include "av/message.h"

namespace services_tests {

inline std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

struct recorded_message {
    ULONGLONG tick;
    std::string text;
    av::message_ptr message;
};

// Lines: "state <n>", "settings file_size=<n> scan_type=<n>", "schedule day=<n>", "ap <0|1>",
// "exclusions <folders...>", "log <text>", "progress <done>/<total>", "update <n>",
// "quarantine <op> <count>", "scanned <object> <n>", "infection <name>", "ap infection <name>",
// "running <elapsed> <objects> <last>", "watch stopped".
class describer : public av::message_handler {
public:
    std::string line;

    void on_engine_state_changed(av::engine_state s) override { line = "state " + std::to_string(s); }
    void on_engine_settings_changed(const av::engine_settings& s) override
    {
        line = "settings file_size=" + std::to_string(s.ap_max_scan_file_size) +
               " scan_type=" + std::to_string(s.ap_scan_type);
    }
    void on_exclusions_changed(const av::exclusions& e) override
    {
        line = "exclusions";
        for (const auto& f : e.folders) line += " " + narrow(f);
    }
    void on_ap_state_changed(bool on) override { line = std::string("ap ") + (on ? "1" : "0"); }
    void on_ap_infection_found(const av::infection& i) override { line = "ap infection " + narrow(i.name); }
    void on_object_scanned(const std::wstring& o, int32_t n) override
    {
        line = "scanned " + narrow(o) + " " + std::to_string(n);
    }
    void on_infection_found(const av::infection& i) override { line = "infection " + narrow(i.name); }
    void on_running_scan(const av::scan_settings&, int32_t e, int32_t n, const std::wstring& l) override
    {
        line = "running " + std::to_string(e) + " " + std::to_string(n) + " " + narrow(l);
    }
    void on_quarantine_changed(av::quarantine_operation op,
                               const std::vector<av::quarantine_item>& items) override
    {
        line = "quarantine " + std::to_string(op) + " " + std::to_string(items.size());
    }
    void on_update_state_changed(av::update_state s) override { line = "update " + std::to_string(s); }
    void on_update_progress(uint64_t d, uint64_t t) override
    {
        line = "progress " + std::to_string(d) + "/" + std::to_string(t);
    }
    void on_schedule_settings_changed(const av::schedule_settings& s) override
    {
        line = "schedule day=" + std::to_string(s.day_of_month);
    }
    void on_write_to_log(const std::wstring& t) override { line = "log " + narrow(t); }
    void on_watch_service_stopped() override { line = "watch stopped"; }
};

class message_recorder : public av::message_consumer {
public:
    void take(av::message_ptr m) override
    {
        describer d;
        m->dispatch(d);
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_) ++late_;
        messages_.push_back({GetTickCount64(), d.line, m});
        changed_.notify_all();
    }

    // From now on every message counts as one that reached a destroyed client.
    void close()
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
    }
    int late() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return late_;
    }

    std::vector<recorded_message> messages() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages()) out.push_back(m.text);
        return out;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_.size();
    }

    // Waits until some line from index `from` on starts with `prefix`; its index, or -1.
    int wait_for(const std::string& prefix, size_t from = 0, DWORD timeout_ms = 30000) const
    {
        std::unique_lock<std::mutex> guard(lock_);
        int found = -1;
        changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
            for (size_t i = from; i < messages_.size(); ++i) {
                if (messages_[i].text.compare(0, prefix.size(), prefix) == 0) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Waits until the engine's first data has reached the consumer: state, settings,
    // schedule and protection, whether held back and flushed or passed straight on.
    bool wait_for_first_data(DWORD timeout_ms = 30000) const
    {
        for (const char* kind : {"state ", "settings ", "schedule ", "ap "})
            if (wait_for(kind, 0, timeout_ms) < 0) return false;
        return true;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<recorded_message> messages_;
    bool closed_ = false;
    int late_ = 0;
};

// Lines of `text` that contain `needle`.
inline std::vector<std::wstring> lines_with(const std::wstring& text, const std::wstring& needle)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (line.find(needle) != std::wstring::npos) out.push_back(line);
        start = end + 1;
    }
    return out;
}

} // namespace services_tests
