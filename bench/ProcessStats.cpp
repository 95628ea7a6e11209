/*
 * Reads CPU time from getrusage and memory figures from /proc/self/status, afresh on each call.
 */
#include "bench/ProcessStats.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace velmora::bench {

namespace {

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

long statusKib(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a key from matching a longer name that starts with it. stol skips the
        // padding and stops before the unit.
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakRssKib()
{
    return statusKib("VmHWM");
}

long currentRssKib()
{
    return statusKib("VmRSS");
}

}
