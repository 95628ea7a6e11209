#pragma once

// A media player over the real devices of a sound card on a manual clock,
// with a log of the notifications it raised.

#include "engine/AudioFormat.h"
#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "winapi/media/TMediaPlayer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::media::test {

struct Notified {
    TMPNotifyValues value;
    TMPModes modeThen;  // the player's mode when the handler ran
    bool operator==(const Notified&) const = default;
};

class PlayerKit {
public:
    // The card renders at `sampleRate`.
    explicit PlayerKit(int sampleRate = engine::kSampleRate);
    ~PlayerKit();

    engine::ManualClock* clock;
    std::unique_ptr<engine::SoundCard> card;
    std::unique_ptr<TMediaPlayer> player;
    std::vector<Notified> notified;

    // Renders the sound time, handling events after each block.
    void run(double seconds);
    void settle();
    // Opens a player on a file (the kit's player unless another is given).
    void open(const QString& fileName, TMediaPlayer* on = nullptr);
};

// A template beside the test program: "1.wav" .. "4.wav".
QString templateFile(int number);
// A MIDI file with one note (program, key) held for the seconds, written
// into the folder.
QString writeOneNoteSong(const std::filesystem::path& folder, int program, int key, double seconds);
QString realMidi(const std::string& name);

}
