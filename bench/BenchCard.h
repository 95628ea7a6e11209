#pragma once

// The program's sound card as the benchmarks run it: the real card, synth
// and SoundFont on a manual clock, so it renders as fast as the CPU allows
// and costs the same CPU per block as a real-time play.

#include "engine/AudioFormat.h"
#include "engine/Clock.h"
#include "engine/SoundCard.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>

namespace velmora::bench {

// The SoundFont the program picks first.
inline const std::filesystem::path kProgramSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

// The template wave file of format 1..4, beside this executable as beside
// the program.
QString templateFile(int format);

class BenchCard {
public:
    // Starts the card at `sampleRate` and waits for its SoundFont; prints the
    // load's cost as "sfload cpu_s=... wall_s=...". Main thread.
    explicit BenchCard(std::ostream& out, int sampleRate = engine::kSampleRate,
                       const std::filesystem::path& soundFont = kProgramSoundFont);
    ~BenchCard();

    engine::SoundCard& card() { return *card_; }
    engine::ManualClock& clock() { return *clock_; }

    // Renders until the sequencer stops playing, in steps of a few blocks.
    void playToEnd();
    // Renders the given number of frames (rounded up to blocks).
    void render(std::int64_t frames);

private:
    engine::ManualClock* clock_;
    std::unique_ptr<engine::SoundCard> card_;
};

}
