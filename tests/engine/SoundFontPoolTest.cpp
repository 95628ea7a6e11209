// A SoundFont is parsed once per process and lent to one synthesizer at a
// time: what a synthesizer plays must not depend on whether it loaded the
// file itself or borrowed it from one that played before.

#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <fstream>

#include "engine/EngineError.h"
#include "engine/Synth.h"
#include "engine/soundfont/SoundFontPool.h"
#include "tests/support/TestPaths.h"

namespace velmora::engine::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A piano note and a snare, held, then let go and rendered into their
// release, where the synthesizer stops voices by each sample's loudest
// point (which it finds the first time a sample plays).
std::vector<float> play(Synth& synth)
{
    fluid_synth_program_change(synth.handle(), 0, 0);
    fluid_synth_noteon(synth.handle(), 0, 60, 100);
    fluid_synth_noteon(synth.handle(), 9, 38, 110);
    std::vector<float> out(2 * 24000 * 3);
    synth.render(out.data(), 12000);
    fluid_synth_noteoff(synth.handle(), 0, 60);
    synth.render(out.data() + 2 * 12000, 24000 * 3 - 12000);
    return out;
}

std::vector<float> playOnNewSynth(const fs::path& file)
{
    Synth synth(Synth::kDefaultGain, 24000);
    synth.loadSoundFont(file);
    return play(synth);
}

TEST(SoundFontPool, ABorrowedSoundFontPlaysAsOneLoadedAfresh)
{
    // A path no synthesizer of this process has loaded: the first load is fresh.
    const fs::path file = velmora::test::scratchDir() / "fresh.sf2";
    fs::copy_file(kSoundFont, file);
    const auto fresh = playOnNewSynth(file);
    ASSERT_GT(*std::max_element(fresh.begin(), fresh.end()), 0.01f);
    EXPECT_EQ(playOnNewSynth(file), fresh) << "borrowed after one synthesizer played it";

    // Two at once get a SoundFont each, and play the same.
    Synth first(Synth::kDefaultGain, 24000);
    Synth second(Synth::kDefaultGain, 24000);
    first.loadSoundFont(file);
    second.loadSoundFont(file);
    EXPECT_EQ(play(first), fresh);
    EXPECT_EQ(play(second), fresh);
}

// A run that plays several SoundFonts keeps each parsed while it borrows
// the others: the one lent again is the one given back.
TEST(SoundFontPool, KeptFilesStayParsedWhileOthersAreBorrowed)
{
    const auto dir = velmora::test::scratchDir();
    const std::vector<fs::path> files{dir / "first.sf2", dir / "second.sf2", dir / "third.sf2"};
    for (const auto& file : files)
        fs::copy_file(kSoundFont, file);
    const KeptSoundFonts kept(files);
    std::vector<fluid_sfont_t*> lent;
    for (const auto& file : files)
        lent.push_back(borrowSoundFont(file, SampleLoading::OnDemand)->soundFont());
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(borrowSoundFont(files[i], SampleLoading::OnDemand)->soundFont(), lent[i]) << files[i];
}

TEST(SoundFontPool, AFileChangedOnDiskIsReadAgain)
{
    const fs::path file = velmora::test::scratchDir() / "changing.sf2";
    fs::copy_file(kSoundFont, file);
    playOnNewSynth(file);
    std::ofstream(file, std::ios::trunc) << "RIFF and then no SoundFont at all";
    Synth synth;
    EXPECT_THROW(synth.loadSoundFont(file), EngineError);
    fs::remove(file);
    EXPECT_THROW(synth.loadSoundFont(file), EngineError);
}

// A file that FluidSynth's loader refuses goes on to libinstpatch, which
// reports on GLib's log ("CRITICAL ... assertion failed"); the EngineError
// says what is wrong, and nothing is printed.
TEST(SoundFontPool, ADamagedFileIsRefusedQuietly)
{
    const auto dir = velmora::test::scratchDir();
    std::string bytes(5000, '\0');
    std::ifstream(kSoundFont, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path cut = dir / "cut.sf2";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(borrowSoundFont(cut, SampleLoading::OnDemand), EngineError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}
}
