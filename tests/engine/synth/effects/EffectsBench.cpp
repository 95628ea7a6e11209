// What the reverb and chorus of one stereo bus cost: a minute of noise sent
// to both, in 64-frame blocks, timed several times; prints the best run as
// a share of one core in real time, and a checksum of the wet sound's bytes
// to compare builds and machines by. Not a test: run it by hand
// (velmora_effects_bench [sample rate]).

#include "engine/synth/effects/Chorus.h"
#include "engine/synth/effects/Reverb.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace velmora::synth;

int main(int argc, char** argv)
{
    const int rate = argc > 1 ? std::atoi(argv[1]) : 44100;
    constexpr int kBlock = 64;
    constexpr int kSeconds = 60;
    const int frames = kSeconds * rate;
    std::vector<float> send(2 * static_cast<std::size_t>(frames)), out(send.size());
    std::uint32_t state = 1;
    for (float& v : send) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(state >> 8) - (1 << 23)) / (1 << 25);
    }
    double best[2] = {1e9, 1e9};
    std::uint64_t checksum[2] = {};
    for (int run = 0; run < 5; ++run) {
        Reverb reverb(rate);
        Chorus chorus(rate);
        for (int effect = 0; effect < 2; ++effect) {
            std::fill(out.begin(), out.end(), 0.0f);
            const auto start = std::chrono::steady_clock::now();
            for (int at = 0; at < frames; at += kBlock) {
                const int n = std::min(kBlock, frames - at);
                if (effect == 0)
                    reverb.process(send.data() + 2 * at, out.data() + 2 * at, n);
                else
                    chorus.process(send.data() + 2 * at, out.data() + 2 * at, n);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[effect] = std::min(best[effect], seconds);
            // FNV-1a over the output's bytes.
            std::uint64_t hash = 14695981039346656037ull;
            for (const unsigned char* b = reinterpret_cast<const unsigned char*>(out.data());
                 b != reinterpret_cast<const unsigned char*>(out.data() + out.size()); ++b)
                hash = (hash ^ *b) * 1099511628211ull;
            checksum[effect] = hash;
        }
    }
    std::printf("%d Hz, %d s of a stereo send: reverb %.1f ms (%.2f %% of a core), chorus %.1f ms (%.2f %%), "
                "together %.2f %%\nchecksums: reverb %016llx, chorus %016llx\n",
                rate, kSeconds, 1000 * best[0], 100 * best[0] / kSeconds, 1000 * best[1], 100 * best[1] / kSeconds,
                100 * (best[0] + best[1]) / kSeconds, static_cast<unsigned long long>(checksum[0]),
                static_cast<unsigned long long>(checksum[1]));
    return 0;
}
