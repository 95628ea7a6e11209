/*
 * Converts one list of songs twice, through convertTarget and through the recorder and sequencer
 * devices on a hand-advanced clock, and requires both MP3 files to match byte for byte. The two
 * runs share template, SoundFont, level and file name, so a difference can only come from how the
 * sound was driven and recorded.
 */
#include "convert/TargetConversion.h"
#include "platform/codec/OutputFormats.h"
#include "platform/engine/Clock.h"
#include "platform/engine/SoundCard.h"
#include "platform/media/SequencerDevice.h"
#include "platform/media/WaveAudioDevice.h"
#include "tests/platform/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velmora::convert {
namespace {

namespace fs = std::filesystem;

const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

fs::path templateFile(int number)
{
    return fs::path(VELMORA_TEMPLATE_DIR) / codec::templateFileName(number);
}

// The window's run of one target, on the manual clock, one block at a time,
// each song's end handled before the next block.
void convertOnManualClock(const ConversionTarget& target, int format, int level)
{
    // The card takes ownership of the clock, so the reference is bound first; moving the pointer
    // leaves the clock itself in place.
    auto owned = std::make_unique<engine::ManualClock>();
    engine::ManualClock& clock = *owned;
    const int rate = codec::readTemplateFormat(templateFile(format)).sampleRate;
    engine::SoundCard card(std::move(owned), {kSoundFont, engine::Synth::kDefaultGain,
                                              engine::conversionCardRate(rate)});
    card.setMidiLevel(midiLevelWord(level));
    media::WaveAudioDevice recorder(card, QString::fromStdString(templateFile(format).string()));
    std::unique_ptr<media::SequencerDevice> song;
    recorder.record();
    for (const auto& source : target.sources) {
        // Paused before the old song goes and the next one opens, so the changeover adds nothing
        // to the recording.
        recorder.pause();
        song.reset();
        song = std::make_unique<media::SequencerDevice>(card, QString::fromStdString(source.string()));
        std::atomic<bool> ended{false};
        song->setFinishedHandler([&](bool, media::MciDevice::RenderHold) { ended = true; });
        recorder.startSong(song->song());
        recorder.resume();
        song->play();
        while (!ended)
            clock.advanceBlocks(1);
        // The handler refers to this pass's local flag, while the song lives on into the next pass
        // or to the function's end.
        song->setFinishedHandler(nullptr);
    }
    recorder.stop();
    recorder.save(QString::fromStdString(target.target.string()));
}

TEST(TargetConversion, WritesTheSameBytesAsTheWindowsRunOnTheManualClock)
{
    const auto dir = test::scratchDir();
    // Three songs in one target put two changeovers under the comparison, besides the start and
    // the end.
    const std::vector<fs::path> sources = {test::midiFile("real/jazzsoft__test-c-major-scale.mid"),
                                           test::midiFile("real/fluidsynth__1424.mid"),
                                           test::midiFile("real/jazzsoft__test-2-tracks-type-2.mid")};
    for (int format : {1, 4}) {
        ConversionSettings settings;
        settings.templateFile = templateFile(format);
        settings.format = codec::readTemplateFormat(settings.templateFile);
        settings.soundFont = kSoundFont;
        settings.level = 120;
        // The manual run sets a MIDI level and has no loudness step, so none is asked for here.
        settings.loudnessLufs.reset();
        // One name in two folders: the tag's title is the target's name.
        const std::string name = std::to_string(format) + ".mp3";
        fs::create_directories(dir / "fast");
        fs::create_directories(dir / "manual");
        const ConversionTarget fast{dir / "fast" / name, sources, ""};
        const ConversionTarget manual{dir / "manual" / name, sources, ""};

        const auto report = convertTarget(fast, settings);
        convertOnManualClock(manual, format, settings.level);

        const auto bytes = codec::test::readFile(fast.target);
        // Two empty files would compare equal.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == codec::test::readFile(manual.target)) << "format " << format;
        const auto decoded = codec::test::decodeMp3(fast.target);
        // At 24000 Hz the tolerance of 0.001 s is 24 frames.
        EXPECT_NEAR(report.seconds, static_cast<double>(decoded.frames()) / decoded.rate, 0.001);
    }
}

}
}
