#pragma once

// Helpers for the evidence tests: a pair of media players on a sound card
// with a manual clock (the devices exactly as the window drives them), a
// faster pump for whole-window runs, a streaming MP3 length check, memory
// samples, stray-file listing and a tmpfs that a test mounts for itself.

#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "winapi/media/TMediaPlayer.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::app::test {
class RunTestKit;
}

namespace velmora::evidence {

inline constexpr double kBlockSeconds = double(engine::kBlockFrames) / engine::kSampleRate;
inline constexpr double kBlockMs = 1000.0 * kBlockSeconds;

// The template for one of the window's four formats (index 0..3), beside
// the test binary as beside the program.
QString templateFile(int formatIndex);

// Card, devices and two players: `recorder` on a template, `player` on a
// MIDI file. Test thread only (it is also the UI thread).
class PlayerRig {
public:
    PlayerRig();
    ~PlayerRig();
    PlayerRig(const PlayerRig&) = delete;
    PlayerRig& operator=(const PlayerRig&) = delete;

    engine::ManualClock* clock;
    std::unique_ptr<engine::SoundCard> card;
    std::unique_ptr<media::TMediaPlayer> recorder;
    std::unique_ptr<media::TMediaPlayer> player;
    int playerNotifications = 0;

    double audioSeconds() const;
    // Renders until the player's notification has been handled, in long
    // strides while the song is far from its end and block by block near
    // it, so nothing past the end is recorded. False when the notification
    // did not come within `maxAudioSeconds` of sound.
    bool playToEnd(double maxAudioSeconds);
};

// Lets the window's run go on, like RunTestKit::runUntil, but renders up to
// a second of sound per turn of the event loop while `secondsToNextEvent`
// (sound seconds until something the test waits for may happen) is large,
// and one block per turn near it. False when `condition` did not hold
// within `maxAudioSeconds`.
bool runFast(app::test::RunTestKit& kit, const std::function<bool()>& condition,
             const std::function<double()>& secondsToNextEvent, double maxAudioSeconds);
// Seconds until the window's MIDI player reaches its song's end; a large
// value while it is not playing.
double secondsToSongEnd(app::test::RunTestKit& kit);

// An MP3 file decoded gapless (as players do) without keeping the samples.
struct Mp3Length {
    long rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::string error;          // empty when the whole file decoded cleanly
    double peak = 0;            // largest sample magnitude, 1.0 = full scale
    double truePeakDb = -1000;  // dBTP, as libebur128 measures it
    double ms() const { return rate ? 1000.0 * static_cast<double>(frames) / static_cast<double>(rate) : 0; }
};
Mp3Length measureMp3(const std::filesystem::path& file);

// This process's resident memory in KiB (VmRSS).
long residentKb();

// Names of the entries of `dir` other than `expected`.
std::vector<std::string> otherEntries(const std::filesystem::path& dir, const std::vector<std::string>& expected);

// A tmpfs mounted on a fresh folder for the object's lifetime. Needs root;
// `reason()` says why when it could not be mounted.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& path() const { return path_; }
    // Remounts read-only (or back); false with reason() on failure.
    bool remount(bool readOnly);

private:
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string reason_;
};

}
