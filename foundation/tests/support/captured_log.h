#pragma once
// Records the lines written to the process log while it lives (tests only; the log is
// shut down at the end, which drops every listener).
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "replay/log.h"

namespace test_support {

class captured_log {
public:
    captured_log() : store_(std::make_shared<store>())
    {
        replay::add_global_log_listener(new listener(store_));
    }
    ~captured_log() { replay::shutdown_global_log(); }
    captured_log(const captured_log&) = delete;
    captured_log& operator=(const captured_log&) = delete;

    // The texts (UTF-8, without the time prefix), oldest first.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> guard(store_->lock);
        return store_->lines;
    }
    bool has_line(const std::string& text) const
    {
        auto all = lines();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    bool has_line_containing(const std::string& text) const
    {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string dump() const
    {
        std::string text;
        for (const auto& line : lines()) text += line + "\n";
        return text;
    }

private:
    struct store {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    class listener : public replay::log::listener {
    public:
        explicit listener(std::shared_ptr<store> target) : target_(std::move(target)) {}
        void write(int, const std::string&, const std::string& text) override
        {
            std::lock_guard<std::mutex> guard(target_->lock);
            target_->lines.push_back(text);
        }

    private:
        std::shared_ptr<store> target_;
    };

    std::shared_ptr<store> store_;
};

} // namespace test_support
