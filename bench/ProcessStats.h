#pragma once

// What the benchmarks measure about this process: CPU time of all its
// threads, wall time and memory. Any thread may call these.

#include <chrono>

namespace velmora::bench {

// User + system seconds of every thread of this process so far.
double processCpuSeconds();

// Peak and current resident set size in KiB (VmHWM, VmRSS of /proc/self/status).
long peakRssKib();
long currentRssKib();

// Seconds on the steady clock since construction.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) { }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// Wall and CPU seconds spent between construction and a reading.
class CostMeter {
public:
    CostMeter() : cpuStart_(processCpuSeconds()) { }
    double wallSeconds() const { return wall_.seconds(); }
    double cpuSeconds() const { return processCpuSeconds() - cpuStart_; }

private:
    Stopwatch wall_;
    double cpuStart_;
};

}
