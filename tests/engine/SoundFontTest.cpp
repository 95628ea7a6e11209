// Choosing the SoundFont: by the environment, and switching while the card
// runs, to SF2 and compressed SF3 files; a file that does not load leaves
// the one in use playing.

#include <gtest/gtest.h>

#include "engine/EngineError.h"
#include "tests/engine/EngineTestKit.h"
#include "tests/support/TestPaths.h"

#include <cmath>
#include <fstream>
#include <future>

namespace velmora::engine::test {
namespace {

const std::filesystem::path kOtherSf2 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const std::filesystem::path kSf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// A third of a second of middle C on a piano, as the card's mix carries it.
std::vector<float> playNote(ManualCard& m)
{
    RecordingSink sink;
    m.card->mixInput().attach(&sink);
    m.sequencer().load(makeSong({channelEvent(0, 0x90, 60, 100), channelEvent(250000, 0x80, 60, 0)}, 300000));
    m.sequencer().play();
    m.clock->advanceBlocks(blocksFor(300000));
    m.sequencer().stop();
    m.card->mixInput().attach(nullptr);
    return sink.samples;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

std::string change(SoundCard& card, const std::filesystem::path& path)
{
    std::promise<std::string> result;
    card.changeSoundFont(path, [&](const std::string& error) { result.set_value(error); });
    return result.get_future().get();
}

TEST(SoundFont, SwitchesToSf2AndSf3AndKeepsTheOneInUseWhenAFileDoesNotLoad)
{
    const auto dir = velmora::test::scratchDir();
    const auto broken = dir / "broken.sf2";
    std::ofstream(broken) << "RIFF and then no SoundFont at all";

    // What a card that started with the other SoundFont plays, note after note.
    std::vector<std::vector<float>> reference;
    {
        ManualCard other(kSampleRate, kOtherSf2);
        for (int i = 0; i < 3; ++i)
            reference.push_back(playNote(other));
    }

    ManualCard m;
    EXPECT_EQ(m.card->soundFont(), kTestSoundFont);
    const auto first = playNote(m);
    ASSERT_GT(peakOf(first), 0.01f);
    ASSERT_NE(first, reference[0]);

    // After the switch the card plays exactly as if it had started with the
    // new SoundFont; files that do not load change nothing.
    const struct {
        std::filesystem::path file;
        const char* fault;  // empty: loads
    } steps[] = {
        {kOtherSf2, ""},
        {broken, "not a valid SoundFont"},
        {dir / "missing.sf2", "no such file"},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].file.string());
        const std::string error = change(*m.card, steps[i].file);
        if (*steps[i].fault) {
            EXPECT_NE(error.find("Cannot load SoundFont " + steps[i].file.string()), std::string::npos) << error;
            EXPECT_NE(error.find(steps[i].fault), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(m.card->soundFont(), kOtherSf2);
        // The card's output stage keeps a little of what played before, so
        // the first note after the switch is compared within a margin.
        const auto now = playNote(m);
        ASSERT_EQ(now.size(), reference[i].size());
        float largestDifference = 0;
        for (std::size_t k = 0; k < now.size(); ++k)
            largestDifference = std::max(largestDifference, std::fabs(now[k] - reference[i][k]));
        EXPECT_LT(largestDifference, 0.25f * peakOf(reference[i]));
    }

    // A compressed SF3 SoundFont plays too.
    EXPECT_EQ(change(*m.card, kSf3), "");
    EXPECT_EQ(m.card->soundFont(), kSf3);
    const auto sf3 = playNote(m);
    EXPECT_GT(peakOf(sf3), 0.01f);
    EXPECT_NE(sf3, reference[2]);
}

TEST(SoundFont, TheEnvironmentChoosesTheDefaultAndAMissingOneIsNamed)
{
    const struct {
        std::filesystem::path chosen;
        const char* fault;
    } cases[] = {
        {kOtherSf2, ""},
        {"/nowhere/gm.sf2", "Cannot load SoundFont /nowhere/gm.sf2: no such file"},
    };
    for (const auto& c : cases) {
        setenv("VELMORA_SOUNDFONT", c.chosen.c_str(), 1);
        SoundCard card(std::make_unique<ManualClock>());
        unsetenv("VELMORA_SOUNDFONT");
        if (*c.fault) {
            try {
                card.requireSoundFont();
                ADD_FAILURE() << "a missing SoundFont was accepted";
            } catch (const EngineError& e) {
                EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
            }
            EXPECT_TRUE(card.soundFont().empty());
        } else {
            card.requireSoundFont();
            EXPECT_EQ(card.soundFont(), c.chosen);
        }
    }
}

// Where libfluidsynth3 has pulled in TimGM6mb and made it the system's
// default, a full General MIDI set installed beside it still comes first;
// each file is tried once, however many names it has.
TEST(SoundFont, AFullGeneralMidiSetComesBeforeTimGM6mb)
{
    namespace fs = std::filesystem;
    const struct {
        std::vector<const char*> files;  // made empty under sf2/ and sf3/
        const char* defaultGm;           // what default-GM.sf2 links to, if any
        std::vector<const char*> expected;
    } cases[] = {
        {{"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2"}, "TimGM6mb.sf2", {"sf2/FluidR3_GM.sf2", "sf2/TimGM6mb.sf2"}},
        {{"sf2/TimGM6mb.sf2", "sf3/MuseScore_General.sf3"},
         "TimGM6mb.sf2",
         {"sf3/MuseScore_General.sf3", "sf2/TimGM6mb.sf2"}},
        {{"sf2/TimGM6mb.sf2", "sf2/Other.sf2"}, "Other.sf2", {"sf2/default-GM.sf2", "sf2/TimGM6mb.sf2"}},
        {{"sf2/TimGM6mb.sf2"}, nullptr, {"sf2/TimGM6mb.sf2"}},
        {{}, nullptr, {}},
    };
    for (const auto& c : cases) {
        const auto sounds = velmora::test::scratchDir();
        fs::create_directories(sounds / "sf2");
        fs::create_directories(sounds / "sf3");
        for (const char* file : c.files)
            std::ofstream(sounds / file) << "RIFF";
        if (c.defaultGm)
            fs::create_symlink(c.defaultGm, sounds / "sf2/default-GM.sf2");
        std::vector<fs::path> expected;
        for (const char* file : c.expected)
            expected.push_back(sounds / file);
        EXPECT_EQ(installedSoundFonts(sounds), expected) << (c.files.empty() ? "none" : c.files.back());
    }
    // This machine has both Debian sets: the full one is the default.
    unsetenv("VELMORA_SOUNDFONT");
    const auto candidates = soundFontCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(fs::canonical(candidates.front()), fs::canonical(kOtherSf2));
    EXPECT_EQ(fs::canonical(candidates.back()), fs::canonical("/usr/share/sounds/sf2/TimGM6mb.sf2"));
}

}
}
