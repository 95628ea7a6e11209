// Helper process for KilledSaveTest: records a tone of the given length and
// then saves it over the target again and again until it is killed.
//   evidence_save_loop <target> <seconds> <spool folder>
// Writes "ready" once the recording is encoded (and saved once into the
// spool folder) and "saved" after each save,
// one line each, on stdout.

#include "codec/Recording.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <target> <seconds> <spool folder>\n", argv[0]);
        return 2;
    }
    try {
        using velmora::codec::WaveFormat;
        constexpr int kRate = 48000;
        const long frames = std::atol(argv[2]) * kRate;
        velmora::codec::Recording recording(WaveFormat{WaveFormat::Encoding::Mp3, 24000, 2, 56, 0}, kRate, argv[3]);
        std::vector<float> block(2 * 1024);
        for (long done = 0; done < frames; done += 1024) {
            for (long f = 0; f < 1024; ++f) {
                const double t = static_cast<double>(done + f) / kRate;
                block[2 * f] = block[2 * f + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 330.0 * t));
            }
            recording.write(block.data(), static_cast<std::size_t>(std::min<long>(1024, frames - done)));
        }
        // A save elsewhere first: it waits for the encoder, so from "ready" on
        // each save only writes the file.
        recording.save(std::string(argv[3]) + "/first.mp3");
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            recording.save(argv[1]);
            std::printf("saved\n");
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
