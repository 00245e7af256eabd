#pragma once
// Repeated measurements for the benchmark programs: one value per run, printed as
// min, median and max, so a busy machine shows as spread instead of a skewed figure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace test_support {

inline double now_us()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

struct spread {
    double min = 0, median = 0, max = 0;
};

inline spread spread_of(std::vector<double> values)
{
    spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.median = values[values.size() / 2];
    s.max = values.back();
    return s;
}

// Runs `body` `runs` times after one warm-up run and returns the time of each run in
// microseconds divided by `per` (the operations one run makes).
inline std::vector<double> time_runs(int runs, int per, const std::function<void(int run)>& body)
{
    body(-1);
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) {
        const double start = now_us();
        body(i);
        values.push_back((now_us() - start) / per);
    }
    return values;
}

inline void print_spread(const char* what, const spread& s, const char* unit)
{
    std::printf("%-50s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.min, s.median, s.max, unit);
}

} // namespace test_support
