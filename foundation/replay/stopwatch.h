#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace replay {

// Millisecond timing on the performance counter; start marks nest.
class stopwatch {
public:
    explicit stopwatch(bool start = true)
    {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        ticks_per_ms_ = static_cast<uint64_t>(f.QuadPart) / 1000;
        if (ticks_per_ms_ == 0) ticks_per_ms_ = 1;
        if (start) this->start();
    }
    void start()
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        marks_.push_back(now.QuadPart);
    }
    // Since the newest mark; 0 without one.
    uint64_t elapsed_ms() const
    {
        if (marks_.empty()) return 0;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart - marks_.back()) / ticks_per_ms_;
    }
    // Elapsed time of the newest mark, which is then dropped.
    uint64_t stop()
    {
        uint64_t ms = elapsed_ms();
        if (!marks_.empty()) marks_.pop_back();
        return ms;
    }

private:
    uint64_t ticks_per_ms_;
    std::vector<int64_t> marks_;
};

} // namespace replay
