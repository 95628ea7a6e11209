#pragma once

// The cores of one run that no target needs: those of its jobs beyond the
// targets still running or waiting to start. A target converts on one core;
// one that finds cores idle (the run's last target, a run of fewer targets
// than jobs) may take more threads for the work that can use them.

#include <atomic>
#include <cstddef>

namespace velmora::render {

class IdleCores {
public:
    // `cores`: what the run may use (its jobs); `targets`: how many it converts.
    IdleCores(int cores, std::size_t targets) : idle_(cores - static_cast<long long>(targets)) { }
    IdleCores(const IdleCores&) = delete;
    IdleCores& operator=(const IdleCores&) = delete;

    // As each target ends, written or failed. Any thread.
    void targetEnded() { idle_.fetch_add(1); }
    // How many are idle now (never below 0). Any thread.
    int idle() const
    {
        const long long n = idle_.load();
        return n > 0 ? static_cast<int>(n) : 0;
    }

private:
    std::atomic<long long> idle_;
};

}
