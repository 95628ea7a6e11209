/*
 * Drives the media players over a hand-advanced clock, so that songs play as fast as blocks can be
 * rendered, and then measures what was saved. Both play loops size their steps by the time left to
 * the next event: long strides far from it, single blocks close to it, with the Qt event loop
 * turned in between. Their limits count rendered sound, not wall time. The remaining helpers
 * decode an MP3 for its length and peaks, read the process's memory, list leftover files and mount
 * a small tmpfs for disk faults.
 */
#include "tests/evidence/EvidenceKit.h"

#include "codec/CodecError.h"
#include "codec/Mp3Decoder.h"
#include "tests/app/RunTestKit.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QTimer>

#include <ebur128.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace velmora::evidence {

namespace {

// Far from anything the test waits for, sound is rendered a second at a
// time; closer than this margin, one block at a time.
constexpr double kStrideSeconds = 1.0;
constexpr double kNearSeconds = 0.05;

// Blocks of a card at `sampleRate` to render towards something
// `secondsAhead` away.
std::int64_t strideBlocks(double secondsAhead, int sampleRate)
{
    const double blockSeconds = static_cast<double>(engine::kBlockFrames) / sampleRate;
    // The margin comes off after the cap, so 10 s ahead gives a stride of 0.95 s, while 0.04 s
    // ahead gives a negative figure and thus one block. The result is never below one, so a loop
    // calling this always moves on.
    const double ahead = std::min(secondsAhead, kStrideSeconds) - kNearSeconds;
    return ahead > blockSeconds ? static_cast<std::int64_t>(ahead / blockSeconds) : 1;
}

}

// The index counts from 0 and the files from 1: index 0 is 1.wav beside the executable.
QString templateFile(int formatIndex)
{
    return QCoreApplication::applicationDirPath() + "/" + QString::number(formatIndex + 1) + ".wav";
}

PlayerRig::PlayerRig()
{
    engine::test::ManualCard manual;
    clock = manual.clock;
    card = std::move(manual.card);
    recorder = std::make_unique<media::TMediaPlayer>(nullptr, *card);
    player = std::make_unique<media::TMediaPlayer>(nullptr, *card);
    // The callback holds this rig's address, so the rig must stay where it is while the player
    // lives.
    player->OnNotify = [this] { ++playerNotifications; };
}

PlayerRig::~PlayerRig()
{
    // The players close their devices before the card goes.
    player.reset();
    recorder.reset();
    card.reset();
}

double PlayerRig::audioSeconds() const
{
    return static_cast<double>(clock->renderedBlocks()) * kBlockSeconds;
}

// Returns false if the sound limit passes without a new notification. Only those arriving after
// the call count, so a rig can play several songs in turn.
bool PlayerRig::playToEnd(double maxAudioSeconds)
{
    const int before = playerNotifications;
    const double end = audioSeconds() + maxAudioSeconds;
    while (playerNotifications == before && audioSeconds() < end) {
        // A player that isn't playing gives 0, and so single blocks.
        const double ahead =
            player->Mode() == media::mpPlaying ? (player->Length() - player->Position()) / 1000.0 : 0.0;
        clock->advanceBlocks(strideBlocks(ahead, card->sampleRate()));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return playerNotifications != before;
}

bool runFast(app::test::RunTestKit& kit, const std::function<bool()>& condition,
             const std::function<double()>& secondsToNextEvent, double maxAudioSeconds)
{
    const double end = kit.audioSeconds() + maxAudioSeconds;
    // A timer, so that it also renders inside the window's nested loops.
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // The limit is tested here as well, because while a nested loop runs the outer while
        // cannot test it.
        if (kit.audioSeconds() < end)
            kit.clock->advanceBlocks(strideBlocks(secondsToNextEvent(), kit.card->sampleRate()));
    });
    pump.start();
    while (!condition() && kit.audioSeconds() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    pump.stop();
    // The condition is evaluated afresh after settling, so the result reflects the state the
    // caller will see.
    kit.settle();
    return condition();
}

double secondsToSongEnd(app::test::RunTestKit& kit)
{
    auto* player = kit.form->MediaPlayer2;
    if (player->Mode() != media::mpPlaying)
        return 0.0;
    return (player->Length() - player->Position()) / 1000.0;
}

// A decoding error does not throw: it lands in the error field, beside the frames and peak
// gathered up to that point.
Mp3Length measureMp3(const std::filesystem::path& file)
{
    Mp3Length out;
    const auto destroy = [](ebur128_state* meter) { ebur128_destroy(&meter); };
    std::unique_ptr<ebur128_state, decltype(destroy)> meter(nullptr, destroy);
    try {
        codec::Mp3Decoder decoder(file);
        out.rate = decoder.sampleRate();
        out.channels = decoder.channels();
        // The floors of 1 channel and 8000 Hz keep odd header values from reaching the meter's
        // set-up.
        meter.reset(ebur128_init(static_cast<unsigned>(std::max(1, out.channels)),
                                 static_cast<unsigned long>(std::max(8000L, out.rate)), EBUR128_MODE_TRUE_PEAK));
        for (auto block = decoder.read(); !block.empty(); block = decoder.read()) {
            for (const float sample : block)
                out.peak = std::max(out.peak, static_cast<double>(std::fabs(sample)));
            // The meter counts frames, not samples: 2304 stereo samples are 1152 frames.
            ebur128_add_frames_float(meter.get(), block.data(), block.size() / static_cast<std::size_t>(out.channels));
            out.frames = decoder.decodedFrames();
        }
    } catch (const codec::DecodeError& error) {
        out.error = error.what();
    }
    // No meter exists if the decoder could not even open the file.
    if (!meter)
        return out;
    double truePeak = 0;
    for (int c = 0; c < out.channels; ++c) {
        double channelPeak = 0;
        ebur128_true_peak(meter.get(), static_cast<unsigned>(c), &channelPeak);
        truePeak = std::max(truePeak, channelPeak);
    }
    // Full scale is 0 dB and a peak of 0.5 about -6; pure silence gives minus infinity.
    out.truePeakDb = 20 * std::log10(truePeak);
    return out;
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    // Without a VmRSS entry, or without the file itself, the answer is -1.
    return -1;
}

// Names in expected that are absent from the folder go unreported, so callers check for those
// separately.
std::vector<std::string> otherEntries(const std::filesystem::path& dir, const std::vector<std::string>& expected)
{
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            others.push_back(name);
    }
    // Directory iteration has no set order; sorting makes the list comparable.
    std::sort(others.begin(), others.end());
    return others;
}

// Failure leaves the object unmounted with the reason kept, so that a test can skip itself.
TmpfsMount::TmpfsMount(const std::string& options) : path_(velmora::test::scratchDir() / "mnt")
{
    std::filesystem::create_directories(path_);
    if (::geteuid() != 0) {
        reason_ = "mounting a tmpfs needs root; this test runs as uid " + std::to_string(::geteuid());
        return;
    }
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = "cannot mount a tmpfs (" + options + ") on " + path_.string() + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount()
{
    // A lazy unmount detaches the folder even while a file on it is still open.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

bool TmpfsMount::remount(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", flags, nullptr) != 0) {
        reason_ =
            "cannot remount " + path_.string() + (readOnly ? " read-only: " : " read-write: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}
