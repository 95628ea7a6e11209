// Kept fuzzer findings and worst-case inputs: each must come back from the
// reader as a usable result or as the reader's own error, and must not hang.
// A new file dropped into inputs/midi or inputs/template is picked up without
// touching this code; inputs whose outcome matters are pinned in kPinned.

#include "codec/MpegAudio.h"
#include "codec/WaveFormat.h"
#include "midi/MidiFile.h"
#include "tests/midi/SongChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::regression {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs(const char* kind)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_REGRESSION_INPUTS) / kind))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Outcome summaries: "<n> events" for a song, describe() for a template
// format, "refused: <part of the message>" for the reader's error.
const std::map<std::string, std::string> kPinned = {
    {"worst-huge-deltas-slow-tempo.mid", "refused: lasts longer than 24 hours"},
    {"midi_fuzzer-slow-36-tracks-mutated.mid", "68200 events"},
    {"midi_fuzzer-slow-13106-note-tracks.mid", "26212 events"},
    {"worst-many-empty-tracks-format2.mid", "0 events"},
    {"worst-many-note-tracks-format1.mid", "26212 events"},
    {"worst-sysex-continuations.mid", "1 events"},
    {"worst-tempo-every-tick-format1.mid", "50029 events"},
    {"mp3-8000hz-80kbps.wav", "refused: MP3 bitrate 80 kbps is not valid at 8000 Hz"},
    {"mp3-bytes-per-second-wraps.wav", "refused: MP3 bitrate 34359738 kbps is not valid"},
    {"worst-huge-chunk-before-fmt.wav", "refused: no fmt chunk"},
    {"worst-many-odd-chunks.wav", "MP3 56 kbps 22050 Hz mono"},
};

void expectPinnedOutcome(const fs::path& file, const std::string& outcome)
{
    const auto pin = kPinned.find(file.filename().string());
    if (pin == kPinned.end())
        return;
    const std::string& expected = pin->second;
    if (expected.rfind("refused: ", 0) == 0)
        EXPECT_NE(outcome.find(expected.substr(9)), std::string::npos) << outcome;
    else
        EXPECT_EQ(outcome, expected);
}

std::string testName(const ::testing::TestParamInfo<fs::path>& info)
{
    std::string name = info.param.stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// Ends the whole test binary with a message if one parse never returns. The
// limit is a hang guard, thousands of times what any input here takes, so a
// busy machine cannot trip it; a parser stuck in a loop can.
class HangGuard {
public:
    explicit HangGuard(const fs::path& input)
        : thread_([this, name = input.string()] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) {
                std::fprintf(stderr, "%s: the reader did not return within 60 s\n", name.c_str());
                std::_Exit(EXIT_FAILURE);
            }
        })
    { }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

class MidiInput : public ::testing::TestWithParam<fs::path> { };

TEST_P(MidiInput, ReadsOrIsRefusedWithTheReadersError)
{
    const fs::path& file = GetParam();
    std::string outcome;
    try {
        const HangGuard guard(file);
        const midi::Song song = midi::readMidiFile(file);
        midi::test::expectWellFormed(song);
        outcome = std::to_string(song.events.size()) + " events";
    } catch (const midi::MidiFileError& e) {
        // The message must lead with the file so a user knows which one failed.
        EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
        outcome = std::string("refused: ") + e.what();
    }
    expectPinnedOutcome(file, outcome);
}

INSTANTIATE_TEST_SUITE_P(Kept, MidiInput, ::testing::ValuesIn(inputs("midi")), testName);

class TemplateInput : public ::testing::TestWithParam<fs::path> { };

TEST_P(TemplateInput, ReadsARecordableFormatOrIsRefused)
{
    using codec::WaveFormat;
    const fs::path& file = GetParam();
    std::string outcome;
    try {
        const HangGuard guard(file);
        const WaveFormat format = codec::readTemplateFormat(file);
        EXPECT_TRUE(format.channels == 1 || format.channels == 2) << codec::describe(format);
        if (format.encoding == WaveFormat::Encoding::Pcm) {
            EXPECT_TRUE(format.bitsPerSample == 8 || format.bitsPerSample == 16) << codec::describe(format);
        } else {
            const auto version = codec::mpeg::versionForRate(format.sampleRate);
            ASSERT_TRUE(version) << codec::describe(format);
            EXPECT_NE(codec::mpeg::bitrateIndex(*version, format.bitrateKbps), 0) << codec::describe(format);
        }
        // What was accepted must be what the writer produces for it.
        EXPECT_EQ(codec::parseTemplateFormat(codec::makeTemplate(format), "round trip"), format);
        outcome = codec::describe(format);
    } catch (const codec::FormatError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
        outcome = std::string("refused: ") + e.what();
    }
    expectPinnedOutcome(file, outcome);
}

INSTANTIATE_TEST_SUITE_P(Kept, TemplateInput, ::testing::ValuesIn(inputs("template")), testName);

// A pin whose file was renamed or removed would silently stop checking.
TEST(Pinned, EveryPinnedInputExists)
{
    const fs::path root(VELMORA_REGRESSION_INPUTS);
    for (const auto& [file, outcome] : kPinned) {
        const fs::path kind = file.ends_with(".wav") ? "template" : "midi";
        EXPECT_TRUE(fs::is_regular_file(root / kind / file)) << file;
    }
}

}
}
