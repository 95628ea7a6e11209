#pragma once

// The cores of one run that no target holds. A target converts on one core;
// one that finds cores idle (the run's last targets, a run of fewer targets
// than jobs) may take more threads for the work that can use them.

#include <atomic>

namespace velmora::convert {

class IdleCores {
public:
    // `cores`: what the run may use (its jobs).
    explicit IdleCores(int cores) : idle_(cores) {}
    IdleCores(const IdleCores&) = delete;
    IdleCores& operator=(const IdleCores&) = delete;

    // One core held while a target converts.
    class Held {
    public:
        explicit Held(IdleCores& cores) : cores_(cores) { cores_.idle_.fetch_sub(1); }
        ~Held() { cores_.idle_.fetch_add(1); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        IdleCores& cores_;
    };

    // How many are idle now (never below 0). Any thread.
    int idle() const
    {
        const int n = idle_.load();
        return n > 0 ? n : 0;
    }

private:
    std::atomic<int> idle_;
};

}
