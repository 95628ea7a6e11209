#pragma once

// Runs a peer command and measures it from outside, as the benchmarks
// measure the program from inside: CPU seconds of the child (all its
// threads, from wait4's rusage) and wall seconds.

#include <string>
#include <vector>

namespace velmora::bench {

struct ChildCost {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKib = 0;  // peak resident memory of the child (or its largest descendant)
    int exitStatus = 0;  // the exit code, or 128 + signal
};

// Main thread. The child's output goes to /dev/null, so a chatty command
// pays nothing for a terminal. Throws std::runtime_error naming the command
// when it cannot be started.
ChildCost runChild(const std::vector<std::string>& command);

}
