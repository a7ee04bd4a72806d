// What the benchmarks share: a millisecond clock and the median of runs.
#ifndef TOLVO_BENCH_TIMING_H
#define TOLVO_BENCH_TIMING_H

#include <windows.h>
#include <algorithm>
#include <vector>

// Milliseconds from the performance counter.
inline double Now()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

#endif
