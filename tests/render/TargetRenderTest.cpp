#include "render/TargetRender.h"

#include "codec/OutputFormats.h"
#include "engine/Clock.h"
#include "engine/SoundCard.h"
#include "render/PlainRecorder.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"
#include "winapi/media/SequencerDevice.h"
#include "winapi/media/WaveAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <unistd.h>

namespace velmora::render {
namespace {

namespace fs = std::filesystem;

const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

QString templateFile(int number)
{
    return QString::fromStdString((fs::path(VELMORA_TEMPLATE_DIR) / codec::templateFileName(number)).string());
}

// Raised on the render thread when the device's song has ended.
struct EndFlag final : media::MciDevice::FinishListener {
    void deviceFinished(bool, media::MciDevice::RenderHold) noexcept override { ended = true; }
    std::atomic<bool> ended{false};
};

// The window's run of one target through its devices and templates, on the
// manual clock, one block at a time, each song's end handled before the
// next block.
void convertOnManualClock(const std::vector<fs::path>& sources, const fs::path& target, int format, int level)
{
    auto owned = std::make_unique<engine::ManualClock>();
    engine::ManualClock& clock = *owned;
    const int rate = codec::readTemplateFormat(templateFile(format).toStdString()).sampleRate;
    engine::SoundCard card(std::move(owned),
                           {kSoundFont, engine::Synth::kDefaultGain, engine::conversionCardRate(rate)});
    card.setMidiLevel(midiLevelWord(level));
    media::WaveAudioDevice recorder(card, templateFile(format));
    std::unique_ptr<media::SequencerDevice> song;
    recorder.record();
    for (const auto& source : sources) {
        recorder.pause();
        song.reset();
        song = std::make_unique<media::SequencerDevice>(card, QString::fromStdString(source.string()));
        EndFlag end;
        song->setFinishListener(&end);
        recorder.startSong(song->song());
        recorder.resume();
        song->play();
        while (!end.ended)
            clock.advanceBlocks(1);
        song->setFinishListener(nullptr);
    }
    recorder.stop();
    recorder.save(QString::fromStdString(target.string()));
}

// The render core as fast as the CPU allows, and the window's devices on
// the manual clock, write the same bytes: a joined target, in a format the
// card renders at directly, one whose rate the recorder halves, and the mono
// one. The report gives the length a decoder returns, to the sample.
TEST(TargetRender, WritesTheSameBytesAsTheWindowsRunOnTheManualClock)
{
    const auto dir = test::scratchDir();
    const std::vector<fs::path> sources = {test::midiFile("real/jazzsoft__test-c-major-scale.mid"),
                                           test::midiFile("real/fluidsynth__1424.mid"),
                                           test::midiFile("real/jazzsoft__test-2-tracks-type-2.mid")};
    for (int format : {1, 2, 4}) {
        const RenderSettings settings{kSoundFont, codec::kOutputFormats[format - 1].waveFormat(), 120};
        // One name in two folders: the tag's title is the target's name.
        const std::string name = std::to_string(format) + ".mp3";
        fs::create_directories(dir / "fast");
        fs::create_directories(dir / "manual");

        const auto report = renderTarget(sources, dir / "fast" / name, settings);
        convertOnManualClock(sources, dir / "manual" / name, format, settings.level);

        const auto bytes = codec::test::readFile(dir / "fast" / name);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == codec::test::readFile(dir / "manual" / name)) << "format " << format;
        const auto decoded = codec::test::decodeMp3(dir / "fast" / name);
        EXPECT_NEAR(report.seconds, static_cast<double>(decoded.frames()) / decoded.rate, 0.001);
        EXPECT_EQ(report.samples, static_cast<std::int64_t>(decoded.frames()));
        EXPECT_EQ(report.sampleRate, decoded.rate);
        EXPECT_EQ(report.channels, decoded.channels);
    }
}

// A song that cannot be read, after one that played, fails the target with
// the file's name and the fault; nothing is written, and a target that was
// there stays as it was.
TEST(TargetRender, ASongThatCannotBeReadNamesItselfAndWritesNothing)
{
    const auto dir = test::scratchDir();
    const fs::path target = dir / "album.mp3";
    std::ofstream(target) << "the earlier album";
    const auto sources = test::scratchDir();
    std::ofstream(sources / "letter.mid") << "Dear friend,";
    const RenderSettings settings{kSoundFont, codec::kOutputFormats[0].waveFormat()};
    const struct {
        fs::path broken;
        const char* fault;
    } cases[] = {
        {sources / "letter.mid", "not a MIDI file"},
        {test::midiFile("malformed/jazzsoft__test-empty-file.mid"), "the file is empty"},
        {sources / "missing.mid", "missing.mid"},
    };
    for (const auto& c : cases) {
        try {
            renderTarget({test::midiFile("real/jazzsoft__test-c-major-scale.mid"), c.broken}, target, settings);
            ADD_FAILURE() << c.broken << " was accepted";
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.broken.filename().string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
        std::ifstream in(target);
        std::string kept;
        std::getline(in, kept);
        EXPECT_EQ(kept, "the earlier album");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
            << "a temporary file is left";
    }
}

// A target that cannot be written is refused before anything is rendered:
// no recorder is made for it, with the message its save would give, and
// nothing is left behind.
TEST(TargetRender, ATargetThatCannotBeWrittenIsRefusedBeforeItsSongsAreRendered)
{
    const auto dir = test::scratchDir();
    fs::create_directory(dir / "taken.mp3");
    std::ofstream(dir / "plain") << "a file where a folder should be";
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // A folder its owner may not write to, unless the tests run as root, who
    // may: then one of the kernel's, which takes no new file from anyone.
    const fs::path refusing = ::access((dir / "locked").c_str(), W_OK) != 0 ? dir / "locked" : fs::path("/sys");
    const struct {
        fs::path target;
        const char* reason;
    } cases[] = {
        {dir / "taken.mp3", "Is a directory"},
        {dir / "plain" / "song.mp3", "Not a directory"},
        {dir / "missing" / "song.mp3", "No such file or directory"},
        {refusing / "song.mp3", "Permission denied"},
    };
    const RenderSettings settings{kSoundFont, codec::kOutputFormats[0].waveFormat()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        bool recorderMade = false;
        const RecorderFactory makeRecorder = [&](engine::SoundCard& card, const std::vector<SongFile>&) {
            recorderMade = true;
            return std::make_unique<PlainRecorder>(card, settings.format);
        };
        try {
            renderTarget({test::midiFile("real/mutopia__the-entertainer.mid")}, c.target, settings, makeRecorder);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot save " + c.target.string() + ": " + c.reason);
        }
        EXPECT_FALSE(recorderMade) << "the song was rendered first";
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    EXPECT_TRUE(fs::is_empty(dir / "taken.mp3"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "something was left";
}

// A damaged file whose volume and expression carry the data byte 0x80
// sounds as the same file without those two messages, not silent.
TEST(TargetRender, AFileWhoseVolumeIsADamagedByteSoundsAsWithoutIt)
{
    const auto dir = test::scratchDir();
    std::vector<std::uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0xB0, 0x07, 0x64, 0x00, 0x0A, 0x40};
    for (const std::uint8_t key : {0x3C, 0x40, 0x43, 0x48})
        track.insert(track.end(), {0x00, 0x90, key, 0x64, 0x60, 0x80, key, 0x40});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {
        'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    fs::create_directories(dir / "intact");
    std::ofstream(dir / "intact" / "handmade__volume-0x80.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    codec::WaveFormat wav = codec::kOutputFormats[0].waveFormat();
    wav.encoding = codec::WaveFormat::Encoding::Pcm;
    wav.bitrateKbps = 0;
    wav.bitsPerSample = 16;
    const RenderSettings settings{kSoundFont, wav};
    renderTarget({test::midiFile("malformed/handmade__volume-0x80.mid")}, dir / "damaged.wav", settings);
    renderTarget({dir / "intact" / "handmade__volume-0x80.mid"}, dir / "intact.wav", settings);
    int bits = 0;
    const auto damaged = codec::test::readPcmWave(dir / "damaged.wav", bits);
    const auto intact = codec::test::readPcmWave(dir / "intact.wav", bits);
    double energy = 0;
    for (const float sample : damaged.samples)
        energy += static_cast<double>(sample) * sample;
    const auto count = static_cast<double>(std::max<std::size_t>(damaged.samples.size(), 1));
    const double rmsDb = 10 * std::log10(energy / count);
    // Silent, the damaged file measured -91 dB; sounding, a few quiet piano
    // notes at the start-up level are some 40 dB above that.
    EXPECT_GT(rmsDb, -60.0) << "the song is silent";
    EXPECT_TRUE(damaged.samples == intact.samples);
}

// A piano note let go 7.5 minutes after a short tune: the target ends
// 10 s after the note has died away, not 7.5 minutes later, and says so.
TEST(TargetRender, ANoteLetGoLongAfterItsSoundDiedAwayEndsTheTargetWithAWarning)
{
    const auto dir = test::scratchDir();
    std::vector<std::uint8_t> track = {0x00, 0xC0, 0x00};
    for (std::uint8_t key = 0x3C; key < 0x44; ++key)
        track.insert(track.end(), {0x00, 0x90, key, 0x64, 0x30, 0x80, key, 0x40});
    // Held 450 s: 86400 ticks at 96 a quarter note, 120 a minute.
    track.insert(track.end(), {0x00, 0x90, 0x30, 0x64, 0x85, 0xA3, 0x00, 0x80, 0x30, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {
        'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(dir / "held.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const RenderSettings settings{kSoundFont, codec::kOutputFormats[0].waveFormat()};
    const auto report = renderTarget({dir / "held.mid"}, dir / "held.mp3", settings);
    EXPECT_GT(report.seconds, 12.0);
    EXPECT_LT(report.seconds, 60.0);
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].kind, "cut");
    EXPECT_EQ(report.warnings[0].file, dir / "held.mid");
    const std::string text = report.warnings[0].text;
    EXPECT_EQ(text.rfind("held.mid: the song ends at 0:", 0), 0u) << text;
    EXPECT_NE(text.find(", 10 s into a silence that lasts until 7:32 (notes let go long after their sound died away)"),
              std::string::npos)
        << text;
}

// A song over the length allowed is refused with both lengths, and they
// never read the same, even within one second of each other.
TEST(TargetRender, ASongTooLongSaysByHowMuch)
{
    const struct {
        std::int64_t songUs, limitUs;
        const char* text;
    } cases[] = {
        {4'200'000, 3'000'000, "song.mid: 0:04 long, longer than the 0:03 allowed"},
        {3'500'000, 3'000'000, "song.mid: 0:03.5 long, longer than the 0:03.0 allowed"},
        {3'000'001, 3'000'000, "song.mid: 0:03.1 long, longer than the 0:03.0 allowed"},
        {3'990'000, 3'250'000, "song.mid: 0:04.0 long, longer than the 0:03.2 allowed"},
        {3'720'000'000, 3'600'000'000, "song.mid: 1:02:00 long, longer than the 1:00:00 allowed"},
    };
    for (const auto& c : cases) {
        midi::SongInfo song;
        song.lengthUs = c.songUs;
        try {
            requireLength(song, "song.mid", c.limitUs);
            ADD_FAILURE() << c.songUs << " us was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        song.lengthUs = c.limitUs;
        EXPECT_NO_THROW(requireLength(song, "song.mid", c.limitUs));
        EXPECT_NO_THROW(requireLength(song, "song.mid", std::nullopt));
    }
}

}
}
