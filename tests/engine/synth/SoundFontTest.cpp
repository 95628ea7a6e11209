/*
 * Checks the SoundFont parser against installed fonts and against small ones built in memory,
 * where each expected number follows from the layout. The good cases read back zones, generators,
 * modulators and sample frames, from a file as well as from bytes. The last test damages a good
 * file in one place at a time and expects an error that names both the file and the reason.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/synth/SoundFont.h"
#include "tests/engine/synth/SoundFontBuilder.h"

namespace velmora::synth {
namespace {

using test::FontLayout;

TEST(SoundFont, ReadsTheInstalledSoundFonts)
{
    // 16-bit SF2 and Vorbis SF3: presets, drum kits, and samples in range.
    for (const char* path :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"}) {
        SCOPED_TRACE(path);
        auto font = SoundFont::load(path);
        EXPECT_GT(font->presets().size(), 100u);
        EXPECT_NE(font->find(0, 0), nullptr);
        EXPECT_NE(font->find(128, 0), nullptr);
        // A bank and program that are not in the font give null, not a substitute.
        EXPECT_EQ(font->find(5, 127), nullptr);
        float peak = 0;
        for (std::size_t i = 0; i < font->sampleCount(); ++i)
            peak = std::max(peak, std::fabs(font->frame(i)));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(peak, 1.0f);
        for (const Sample& s : font->sampleHeaders()) {
            ASSERT_LE(s.start, s.end);
            ASSERT_LE(s.start, s.loopStart);
            ASSERT_LE(s.loopStart, s.loopEnd);
            ASSERT_LE(s.loopEnd, s.end);
            // Silence around every sample for the interpolation.
            ASSERT_EQ(font->frame(s.end), 0.0f);
            // Reading one frame before the start needs silence ahead of the first sample too, not
            // only between samples.
            ASSERT_EQ(font->frame(s.start - 1), 0.0f);
        }
    }
}

// Sets one value of each kind, at the preset, in the instrument's global zone and in its own zone,
// and looks for each at its level. The global zone must be kept apart: the instrument still has
// one zone, not two.
TEST(SoundFont, ReadsZonesGeneratorsAndModulators)
{
    FontLayout layout = test::constantFont(1000, 100);
    layout.instruments[0].globalGens = {{Pan, -200}};
    // The key range has to be the first generator of its zone, so it is inserted ahead of
    // SampleModes. The low key sits in the low byte and the high key above it.
    layout.instruments[0].zones[0].gens.insert(layout.instruments[0].zones[0].gens.begin(), {KeyRange, 40 | 70 << 8});
    layout.instruments[0].zones[0].modulators = {{0x0502, InitialFilterFc, -1200, 0, 0}};
    layout.presets[0] = {8, 5, 0, {{CoarseTune, 3}}, {}};
    auto font = test::makeSoundFont(layout);
    const Preset* p = font->find(8, 5);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->zones.size(), 1u);
    EXPECT_TRUE(p->zones[0].isSet(CoarseTune));
    EXPECT_EQ(p->zones[0].gens[CoarseTune], 3);
    const Instrument& ins = font->instruments()[p->zones[0].link];
    EXPECT_EQ(ins.global.gens[Pan], -200);
    ASSERT_EQ(ins.zones.size(), 1u);
    EXPECT_EQ(ins.zones[0].keyLo, 40);
    EXPECT_EQ(ins.zones[0].keyHi, 70);
    ASSERT_EQ(ins.zones[0].modulators.size(), 1u);
    EXPECT_EQ(ins.zones[0].modulators[0].amount, -1200);
    const Sample& s = font->sampleHeaders()[ins.zones[0].link];
    EXPECT_EQ(s.end - s.start, 100);
    // constantFont() starts the loop at a quarter of the length: 100 / 4 = 25.
    EXPECT_EQ(s.loopStart - s.start, 25);
    EXPECT_FLOAT_EQ(font->frame(s.start), 1000 / 32768.0f);
}

TEST(SoundFont, ReadsAFileAsItsBytesInMemory)
{
    // From a file the 16-bit frames are read straight into the pool; from
    // memory they are copied: the same frames either way, padding included.
    FontLayout layout = test::constantFont(0, 3000);
    // Steps of 7919 modulo 65536 give 3000 different values, so a frame that is shifted, repeated
    // or byte-swapped shows up. The first is -32768, the second -24849.
    for (std::size_t i = 0; i < layout.sample.size(); ++i)
        layout.sample[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    const auto bytes = test::buildSoundFont(layout);
    // A writable array, because mkdtemp() replaces the X's in place.
    char folder[] = "/tmp/velmora-soundfont-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path file = std::filesystem::path(folder) / "font.sf2";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before load() opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto fromFile = SoundFont::load(file);
    auto fromMemory = SoundFont::fromBytes(bytes.data(), bytes.size(), "font");
    // Removed ahead of the assertions below, which would leave the function early and the folder
    // behind.
    std::filesystem::remove_all(folder);
    ASSERT_NE(fromFile->shortFrames(), nullptr);
    ASSERT_EQ(fromFile->sampleCount(), fromMemory->sampleCount());
    for (std::size_t i = 0; i < fromFile->sampleCount(); ++i)
        ASSERT_EQ(fromFile->shortFrames()[i], fromMemory->shortFrames()[i]) << "frame " << i;
    const Sample& s = fromFile->sampleHeaders()[0];
    // A value known in advance, in case both ways of reading are wrong alike.
    EXPECT_EQ(fromFile->shortFrames()[s.start + 1], 7919 - 32768);
}

// The 16-bit value gives the upper bits and the sm24 byte the lowest eight: -2 with 0xFF is -2 *
// 256 + 255 = -257, or -0x101. Dividing by 2^23 brings the range to -1.0 up to just below 1.0.
TEST(SoundFont, Reads24BitSamples)
{
    FontLayout layout = test::constantFont(0, 4);
    layout.sample = {0x1234, -2, 0x7FFF, -0x8000};
    layout.low24 = {0x56, 0xFF, 0xFF, 0x00};
    auto font = test::makeSoundFont(layout);
    const std::size_t s = font->sampleHeaders()[0].start;
    ASSERT_NE(font->floatFrames(), nullptr);
    EXPECT_EQ(font->frame(s), 0x123456 / 8388608.0f);
    EXPECT_EQ(font->frame(s + 1), -0x101 / 8388608.0f);
    EXPECT_EQ(font->frame(s + 2), 0x7FFFFF / 8388608.0f);
    EXPECT_EQ(font->frame(s + 3), -1.0f);
}

TEST(SoundFont, RefusesDamagedFilesSayingWhy)
{
    const auto good = test::buildSoundFont(test::constantFont());
    // Gives the offset of the first place where the four letters occur; the chunk's data begins 8
    // bytes later, after its id and size.
    auto find = [&](const std::vector<std::uint8_t>& b, const char* id) {
        auto it = std::search(b.begin(), b.end(), id, id + 4);
        return static_cast<std::size_t>(it - b.begin());
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "not a RIFF file"},
        {"a WAVE file", [](auto& b) { std::copy_n("WAVE", 4, b.begin() + 8); }, "not a SoundFont"},
        {"cut short", [](auto& b) { b.resize(b.size() / 2); }, "runs past"},
        {"no sample headers", [&](auto& b) { std::copy_n("xxxx", 4, b.begin() + find(b, "shdr")); }, "'shdr'"},
        {"zones out of order",
         [&](auto& b) {
             // Past the id and size, then 20 bytes of name and 2 each of program and bank. Zone 7
             // lies beyond the closing record's index of 1.
             std::size_t at = find(b, "phdr") + 8 + 24;  // the first preset's first zone
             b[at] = 7;
         },
         "zone indices"},
        {"a sample past the data",
         [&](auto& b) {
             // Past the name and the 4 byte start. Changing the third byte of the end turns 0x1000
             // into 0x7F1000, far beyond the data.
             std::size_t at = find(b, "shdr") + 8 + 24;  // the first sample's end
             b[at + 2] = 0x7F;
         },
         "outside the sample data"},
        {"an instrument that is not there",
         [&](auto& b) {
             // The preset zone's instrument generator (the last pgen record before the terminal).
             std::size_t at = find(b, "pgen") + 8;
             // The preset has no generators of its own, so the instrument is the first record, and
             // its amount follows the 2 byte generator number.
             b[at + 2] = 9;
         },
         "instrument 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the damage does not add up.
        auto bytes = good;
        c.damage(bytes);
        try {
            SoundFont::fromBytes(bytes.data(), bytes.size(), "broken.sf2");
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted";
        } catch (const SoundFontError& e) {
            EXPECT_NE(std::string(e.what()).find("broken.sf2"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that cannot be opened is reported with the same exception type as a damaged one.
    EXPECT_THROW(SoundFont::load("/nonexistent/font.sf2"), SoundFontError);
}

}
}
