#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/synth/Synthesizer.h"
#include "midi/MidiFile.h"
#include "tests/engine/synth/FidelityKit.h"
#include "tests/engine/synth/SoundFontBuilder.h"
#include "tests/support/TestPaths.h"

namespace velmora::synth {
namespace {

using test::FontLayout;
using test::InstrumentLayout;

std::vector<float> render(Synthesizer& s, int frames, int block = 256)
{
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += block)
        s.render(out.data() + 2 * done, std::min(block, frames - done));
    return out;
}

// The volume envelope's shortest delay (-12000 timecents), in frames.
const int kDelay = static_cast<int>(std::round(44100 * std::exp2(-10.0)));

// The last frame at over half the level the sound settles at (after the
// filter's ringing), or -1.
int lastSounding(const std::vector<float>& out)
{
    float level = std::fabs(out[2 * (kDelay + 200)]);
    for (int i = static_cast<int>(out.size() / 2) - 1; i >= 0; --i)
        if (std::fabs(out[2 * i]) > level / 2)
            return i;
    return -1;
}

int firstSounding(const std::vector<float>& out)
{
    for (std::size_t i = 0; i < out.size() / 2; ++i)
        if (out[2 * i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

// A constant sample played once (no loop) with a long release: it sounds
// exactly as long as the pitch takes to run through its frames.
FontLayout oneShot(std::vector<std::pair<int, int>> extra = {})
{
    FontLayout f = test::constantFont(16384, 4096);
    auto& gens = f.instruments[0].zones[0].gens;
    gens = {{SampleModes, 0}, {ReleaseVolEnv, 2400}};
    gens.insert(gens.end(), extra.begin(), extra.end());
    return f;
}

TEST(Synthesizer, PitchFollowsKeyTuningAndBend)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> gens;
        std::vector<std::vector<std::uint8_t>> before;
        int key;
        double semitones;  // above the sample's root
        std::vector<Modulator> modulators = {};
    };
    // The pitch wheel's default modulator goes to fine tune; a zone's own of
    // the same sources replaces it (compliance test files turn the bend off
    // with one of amount 0, or invert it).
    const Modulator wheelToFineTune{0x020E, FineTune, 0, 0x0010, 0};
    const Modulator invertedWheel{0x030E, FineTune, 12700, 0x0010, 0};
    const std::vector<std::uint8_t> bendUp{0xE0, 0x7F, 0x7F};
    // FluidSynth bends by 127/128 of the range (its sensitivity counts in
    // 128ths) and plays the bent fine tune in whole cents, rounded down: a
    // range of 12 bends 11.91 semitones.
    auto bent = [](double cents) { return std::floor(cents * 127 / 128) / 100; };
    const double wheelUp = 8191.0 / 8192;
    const Case cases[] = {
        {"at the root", {}, {}, 60, 0},
        {"an octave up", {}, {}, 72, 12},
        {"an octave down", {}, {}, 48, -12},
        {"scale tuning 0: every key plays the root", {{ScaleTuning, 0}}, {}, 72, 0},
        {"scale tuning 50: quarter tones", {{ScaleTuning, 50}}, {}, 72, 6},
        {"coarse tune", {{CoarseTune, 12}}, {}, 60, 12},
        {"fine tune", {{FineTune, -50}}, {}, 60, -0.5},
        {"overriding root key", {{OverridingRootKey, 48}}, {}, 60, 12},
        {"keynum generator", {{Keynum, 72}}, {}, 60, 12},
        {"pitch bend up, range 2", {}, {bendUp}, 60, bent(200 * wheelUp)},
        {"pitch bend down, range 12 by RPN 0",
         {},
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xE0, 0, 0}},
         60,
         bent(-1200)},
        {"coarse tuning by RPN 2", {}, {{0xB0, 101, 0}, {0xB0, 100, 2}, {0xB0, 6, 76}}, 60, 12},
        {"fine tuning by RPN 1", {}, {{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 96}, {0xB0, 38, 0}}, 60, 0.5},
        {"fine tune past 99 cents", {{FineTune, 250}}, {}, 60, 2.5},
        {"bend range 24 through a fine tune of -99",
         {{FineTune, -99}},
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 24}, bendUp},
         60,
         bent(2400 * wheelUp) - 0.99},
        {"the bend's modulator replaced by one of amount 0", {}, {bendUp}, 60, 0, {wheelToFineTune}},
        {"the bend inverted, up", {}, {bendUp}, 60, bent(-200 * wheelUp), {invertedWheel, wheelToFineTune}},
        {"the bend inverted, down", {}, {{0xE0, 0, 0}}, 60, bent(200), {invertedWheel, wheelToFineTune}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontLayout f = oneShot(c.gens);
        f.instruments[0].zones[0].modulators = c.modulators;
        Synthesizer s(test::makeSoundFont(f));
        for (const auto& m : c.before)
            s.send(0, m.data(), m.size());
        s.send(0, {0x90, static_cast<std::uint8_t>(c.key), 100});
        auto out = render(s, 20000);
        double expected = 4096 / std::exp2(c.semitones / 12.0);
        EXPECT_NEAR(lastSounding(out), expected, 3);
        EXPECT_EQ(s.activeVoices(), 0);  // ended with its sample
    }
}

// A sample that counts up one step a frame (from -16000), at a quarter of
// the output rate and not looped: the output rises by the voice's playback
// rate each frame, so its slope gives the pitch frame by frame.
FontLayout rampFont(std::vector<std::pair<int, int>> gens)
{
    FontLayout f;
    for (int i = 0; i < 32000; ++i)
        f.sample.push_back(static_cast<std::int16_t>(i - 16000));
    f.sampleRate = 11025;
    InstrumentLayout ins;
    ins.zones.push_back({{{SampleModes, 0}}, {}});
    ins.zones[0].gens.insert(ins.zones[0].gens.end(), gens.begin(), gens.end());
    f.instruments.push_back(ins);
    f.presets.push_back({});
    return f;
}

// The left channel's slope over the 32 frames from `frame`: the playback
// rate, times the voice's gain.
double slopeAt(const std::vector<float>& out, int frame)
{
    return (out[2 * (frame + 32)] - out[2 * frame]) / 32.0;
}

TEST(Synthesizer, ModulationEnvelopeAttackRisesFastThenSlows)
{
    // An octave up over a one-second attack, then held. FluidSynth's pitch
    // follows the convex curve of the attack's straight rise (measured with
    // FluidSynth 2.3: these shares of the octave at these shares of the
    // attack), not a straight line of cents.
    Synthesizer s(test::makeSoundFont(
        rampFont({{ModEnvToPitch, 1200}, {DelayModEnv, -32768}, {AttackModEnv, 0}, {HoldModEnv, 8000}})));
    s.send(0, {0x90, 60, 127});
    auto out = render(s, 50000);
    const double full = slopeAt(out, 46000);
    struct Point {
        double time;   // share of the attack
        double share;  // of the octave
    };
    for (Point p : {Point{0.05, 0.459}, Point{0.1, 0.585}, Point{0.25, 0.749}, Point{0.5, 0.874}, Point{0.75, 0.947}}) {
        SCOPED_TRACE(p.time);
        double octaves = 1.0 + std::log2(slopeAt(out, static_cast<int>(p.time * 44100)) / full);
        EXPECT_NEAR(octaves, p.share, 0.01);
    }

    // It moves a 64-frame block at a time, each block with its value at the
    // block's end; its delay counts whole blocks rounded down, its attack
    // and hold whole blocks rounded up, as in FluidSynth: a 1 ms attack is
    // one block.
    struct Step {
        const char* what;
        std::vector<std::pair<int, int>> gens;
        int block;
        double octaves;
    };
    const std::vector<std::pair<int, int>> hold244{{HoldModEnv, -9000}, {SustainModEnv, 1000}};
    const Step steps[] = {
        {"delay 145 frames: two blocks", {{DelayModEnv, -10000}}, 2, 1.0},
        {"delay 244 frames: three blocks", {{DelayModEnv, -9000}}, 2, 0.0},
        {"delay 244 frames: three blocks", {{DelayModEnv, -9000}}, 3, 1.0},
        {"hold 244 frames: four blocks", hold244, 4, 1.0},
        {"hold 244 frames: four blocks", hold244, 5, 0.0},
    };
    Synthesizer plain(test::makeSoundFont(rampFont({})));
    plain.send(0, {0x90, 60, 127});
    const double rootSlope = slopeAt(render(plain, 2000), 1500);
    for (const Step& c : steps) {
        SCOPED_TRACE(testing::Message() << c.what << ", block " << c.block);
        auto gens = c.gens;
        gens.push_back({ModEnvToPitch, 1200});
        Synthesizer quick(test::makeSoundFont(rampFont(gens)));
        quick.send(0, {0x90, 60, 127});
        auto rise = render(quick, 2000);
        EXPECT_NEAR(std::log2(slopeAt(rise, 64 * c.block + 8) / rootSlope), c.octaves, 0.01);
    }
}

TEST(Synthesizer, LoopModes)
{
    struct Case {
        int mode;
        bool soundsAfterRelease;  // beyond the sample's own length
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{3, false}}) {
        SCOPED_TRACE(c.mode);
        FontLayout f = oneShot({{SampleModes, c.mode}});
        Synthesizer s(test::makeSoundFont(f));
        s.send(0, {0x90, 60, 100});
        s.send(10000, {0x80, 60, 0});
        auto out = render(s, 14000);
        bool heldPastSample = std::fabs(out[2 * 9000]) > 1e-4f;
        EXPECT_EQ(heldPastSample, c.mode != 0);
        // After the release: a looping voice goes on (releasing), one that
        // loops until release plays its sample out and ends.
        EXPECT_EQ(s.activeVoices() > 0, c.soundsAfterRelease);
    }
}

TEST(Synthesizer, ExtremePitchesStayInTheirSample)
{
    // The highest a file and the controllers can ask for, on a short loop:
    // a few hundred frames a step, over the loop many times each frame.
    FontLayout f = test::constantFont(16384, 64);
    f.instruments[0].zones[0].gens.push_back({CoarseTune, 120});
    f.instruments[0].zones[0].gens.push_back({ScaleTuning, 1200});
    Synthesizer s(test::makeSoundFont(f));
    s.send(0, {0xB0, 101, 0});
    s.send(0, {0xB0, 100, 0});
    s.send(0, {0xB0, 6, 127});
    s.send(0, {0xE0, 0x7F, 0x7F});
    s.send(0, {0x90, 127, 127});
    s.send(0, {0x90, 0, 127});
    auto out = render(s, 20000);
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 2.0f);
    EXPECT_EQ(s.activeVoices(), 2);
}

TEST(Synthesizer, EveryEventAtItsFrame)
{
    // Whatever the block size, the same sound; a note moved by whole
    // control blocks (64 frames) sounds the same, that many frames later.
    FontLayout f = test::constantFont();
    for (std::size_t i = 0; i < f.sample.size(); ++i)
        f.sample[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    auto font = test::makeSoundFont(f);
    std::vector<float> reference;
    const int length = 3000;
    for (int offset : {1, 65, 1 + 64 * 850}) {
        std::vector<float> first;
        for (int block : {64, 100, 777, 4096}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", block " << block);
            Synthesizer s(font);
            s.send(offset, {0x90, 60, 100});
            auto out = render(s, offset + length, block);
            EXPECT_GE(firstSounding(out), offset);
            if (first.empty())
                first = out;
            else
                ASSERT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0);
        }
        std::vector<float> tail(first.begin() + 2 * offset, first.end());
        if (reference.empty())
            reference = tail;
        else
            EXPECT_EQ(std::memcmp(reference.data(), tail.data(), tail.size() * sizeof(float)), 0);
    }
    float peak = 0;
    for (float x : reference)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
}

// The vector paths this processor runs.
std::vector<SimdPath> availablePaths()
{
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::Portable, SimdPath::Sse2, SimdPath::Avx2})
        if (simdPathAvailable(p))
            paths.push_back(p);
    return paths;
}

// The first frame at or past `from` whose left sample differs from the one
// before by more than a thousandth of the level there, or -1.
int firstFall(const std::vector<float>& out, int from)
{
    for (int i = std::max(from, 1); i < static_cast<int>(out.size() / 2); ++i)
        if (std::fabs(out[2 * i]) < std::fabs(out[2 * (i - 1)]) * 0.999f)
            return i;
    return -1;
}

TEST(Synthesizer, NotesStartAndStopAtTheirOwnFrame)
{
    // Wherever a note-on falls in a control block, and however the frames
    // are cut into render calls, the note sounds from that very frame (once
    // its envelope's delay is over) and rises over its attack as it would
    // from a block's first frame; its
    // note-off (right away, or put off to the end of the shortest note)
    // starts the release at its own frame too.
    struct Stage {
        int timecents;
        double frames;  // how long it lasts
    };
    auto stage = [](int timecents) { return Stage{timecents, 44100 * std::exp2(timecents / 1200.0)}; };
    const int minNote = 441;  // 10 ms, the default shortest note
    for (Stage delayStage : {stage(-12000), stage(-9600)})
        for (Stage attack : {stage(-12000), stage(-6000)}) {
            // The first frame past the delay.
            const int delay = static_cast<int>(delayStage.frames);
            FontLayout f = test::constantFont(16384, 16384);
            f.instruments[0].zones[0].gens.push_back({AttackVolEnv, attack.timecents});
            f.instruments[0].zones[0].gens.push_back({DelayVolEnv, delayStage.timecents});
            auto font = test::makeSoundFont(f);
            int rise = -1;  // frames from the note-on to half the held level
            for (SimdPath path : availablePaths()) {
                for (int onset : {0, 1, 37, 63, 64 * 5 + 20}) {
                    for (int block : {64, 100, 4096}) {
                        for (int held : {5, 3000 + onset % 7}) {
                            SCOPED_TRACE(testing::Message()
                                         << "delay " << delay << ", attack " << attack.timecents << ", path "
                                         << static_cast<int>(path) << ", onset " << onset << ", block " << block
                                         << ", note-off after " << held);
                            Settings settings;
                            settings.simd = path;
                            Synthesizer s(font, settings);
                            s.send(onset, {0x90, 60, 100});
                            s.send(onset + held, {0x80, 60, 0});
                            auto out = render(s, onset + 6000, block);
                            ASSERT_EQ(firstSounding(out), onset + delay);
                            int release = onset + std::max(held, minNote);
                            if (delay + attack.frames < held) {
                                float level = std::fabs(out[2 * (release - 1)]);
                                int half = onset;
                                while (std::fabs(out[2 * half]) < level / 2)
                                    ++half;
                                if (rise < 0)
                                    rise = half - onset;
                                EXPECT_EQ(half - onset, rise);
                                EXPECT_NEAR(rise, delay + attack.frames / 2, 3.0);
                            }
                            int settled = std::min(onset + delay + static_cast<int>(attack.frames) + 200, release - 20);
                            EXPECT_EQ(firstFall(out, settled), release + 1);
                        }
                    }
                }
            }
        }
}

TEST(Synthesizer, PedalsHoldNotes)
{
    auto font = test::makeSoundFont(test::constantFont());
    {
        Synthesizer s(font);
        s.send(0, {0x90, 60, 100});
        s.send(0, {0xB0, 64, 127});
        s.send(1000, {0x80, 60, 0});
        render(s, 20000);
        EXPECT_EQ(s.activeVoices(), 1);  // held by the sustain pedal
        s.send(0, {0xB0, 64, 0});
        render(s, 20000);
        EXPECT_EQ(s.activeVoices(), 0);
    }
    {
        // Sostenuto holds the notes down when it is pressed, not later ones.
        Synthesizer s(font);
        s.send(0, {0x90, 60, 100});
        s.send(10, {0xB0, 66, 127});
        s.send(20, {0x90, 64, 100});
        s.send(1000, {0x80, 60, 0});
        s.send(1000, {0x80, 64, 0});
        render(s, 20000);
        EXPECT_EQ(s.activeVoices(), 1);
        s.send(0, {0xB0, 66, 0});
        render(s, 20000);
        EXPECT_EQ(s.activeVoices(), 0);
    }
}

TEST(Synthesizer, ExclusiveClassCutsTheOtherNote)
{
    // Keys up to 50 sound on the left, the rest on the right; one class. A
    // cut note dies away at about 108 dB a second (a release of -200
    // timecents) whatever its own release and whether it was already
    // released, as FluidSynth's does.
    struct Case {
        const char* what;
        int release;         // the zone's own, timecents
        int releasedBefore;  // frames before the cut, or -1: held
    };
    const Case cases[] = {
        {"held, a long release of its own", 2400, -1},
        {"held, a short release of its own", -3000, -1},
        {"already released, shortly", -3000, 2205},
        {"already released, slowly", 0, 2205},
    };
    const int cut = 44100;
    auto dbAt = [&](const std::vector<float>& out, double seconds) {
        return 20 * std::log10(std::fabs(out[2 * (cut + static_cast<int>(seconds * 44100))]));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontLayout f = test::constantFont();
        f.instruments[0].zones = {
            {{{KeyRange, 0 | 50 << 8}, {SampleModes, 1}, {ExclusiveClass, 1}, {ReleaseVolEnv, c.release}, {Pan, -500}},
             {}},
            {{{KeyRange, 51 | 127 << 8}, {SampleModes, 1}, {ExclusiveClass, 1}, {Pan, 500}}, {}},
        };
        Synthesizer s(test::makeSoundFont(f));
        s.send(0, {0x90, 40, 100});
        if (c.releasedBefore >= 0)
            s.send(cut - c.releasedBefore, {0x80, 40, 0});
        s.send(cut, {0x90, 60, 100});
        auto out = render(s, cut + 22050);
        EXPECT_EQ(s.activeVoices(), 2);  // still dying away after half a second
        EXPECT_NEAR(dbAt(out, 0.4) - dbAt(out, 0.1), -0.3 * 96 / std::exp2(-200 / 1200.0), 0.5);
        render(s, 22050);
        EXPECT_EQ(s.activeVoices(), 1);  // and gone within the second
    }
}

TEST(Synthesizer, StealsVoicesAtThePolyphonyLimit)
{
    Settings settings;
    settings.polyphony = 8;
    Synthesizer s(test::makeSoundFont(test::constantFont()), settings);
    for (int k = 0; k < 20; ++k)
        s.send(k * 100, {0x90, static_cast<std::uint8_t>(40 + k), 100});
    auto out = render(s, 3000);
    EXPECT_EQ(s.activeVoices(), 8);
    // The last notes sound: the level is that of eight voices.
    float eight = std::fabs(out[2 * 2999]);
    Synthesizer one(test::makeSoundFont(test::constantFont()));
    one.send(0, {0x90, 40, 100});
    auto single = render(one, 3000);
    EXPECT_NEAR(eight / std::fabs(single[2 * 2999]), 8.0, 0.01);
}

TEST(Synthesizer, BankFallbacksAndDrums)
{
    FontLayout f = test::constantFont();
    f.presets = {{0, 0, 0, {}, {}}, {128, 0, 0, {{InitialAttenuation, 200}}, {}}};
    auto font = test::makeSoundFont(f);
    auto level = [&](std::vector<std::vector<std::uint8_t>> messages) {
        Synthesizer s(font);
        for (const auto& m : messages)
            s.send(0, m.data(), m.size());
        auto out = render(s, 2000);
        return std::fabs(out[2 * 1999]);
    };
    float melodic = level({{0x90, 60, 100}});
    float drums = level({{0x99, 60, 100}});
    EXPECT_GT(melodic, 0);
    EXPECT_NEAR(drums / melodic, std::pow(10.0, -200 * 0.4 / 200), 1e-3);
    // Bank 5 program 3 is missing: bank 0's nearest program plays.
    EXPECT_EQ(level({{0xB0, 0, 5}, {0xC0, 3}, {0x90, 60, 100}}), melodic);
    // A missing kit falls back to the standard kit; a GS rhythm part makes
    // channel 1 a drum channel.
    EXPECT_EQ(level({{0xC9, 25}, {0x99, 60, 100}}), drums);
    EXPECT_EQ(level({{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7}, {0x90, 60, 100}}), drums);
    // XG: bank 127 is drums on any channel.
    EXPECT_EQ(
        level({{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, {0xB0, 0, 127}, {0xC0, 0}, {0x90, 60, 100}}),
        drums);
}

TEST(Synthesizer, ControllersAndResets)
{
    auto font = test::makeSoundFont(test::constantFont());
    auto level = [&](std::vector<std::vector<std::uint8_t>> messages) {
        Synthesizer s(font);
        s.send(0, {0x90, 60, 127});
        for (const auto& m : messages)
            s.send(500, m.data(), m.size());
        auto out = render(s, 3000);
        return std::fabs(out[2 * 2999]) + std::fabs(out[2 * 2999 + 1]);
    };
    float plain = level({});
    EXPECT_LT(level({{0xB0, 7, 50}}), plain * 0.5f);                                // volume
    EXPECT_LT(level({{0xB0, 11, 50}}), plain * 0.5f);                               // expression
    EXPECT_EQ(level({{0xB0, 7, 50}, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}), 0.0f);  // GM reset: voices stop
    EXPECT_EQ(level({{0xB0, 120, 0}}), 0.0f);                                       // all sound off
    EXPECT_EQ(level({{0xB0, 11, 50}, {0xB0, 121, 0}}), plain);               // reset controllers: expression back
    EXPECT_EQ(level({{0xB0, 7, 50}, {0xB0, 121, 0}}) < plain * 0.5f, true);  // but not volume
}

TEST(Synthesizer, ZoneModulatorsReplaceOrAddToTheDefaults)
{
    // CC 7 to attenuation, negative concave, as the default one is.
    const Modulator volume{static_cast<std::uint16_t>(0x80 | 7 | 0x100 | 1 << 10), InitialAttenuation, 960, 0, 0};
    const Modulator silenced{volume.source, volume.destination, 0, 0, 0};
    // CC 1 to attenuation, linear: not among the defaults.
    const Modulator wheel{0x80 | 1, InitialAttenuation, 200, 0, 0};
    auto level = [&](std::vector<Modulator> instrument, std::vector<Modulator> preset, int cc, int value) {
        FontLayout f = test::constantFont();
        f.instruments[0].zones[0].modulators = instrument;
        f.presets[0].modulators = preset;
        Synthesizer s(test::makeSoundFont(f));
        s.send(0, {0xB0, static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(value)});
        s.send(0, {0x90, 60, 127});
        auto out = render(s, 2000);
        return 20 * std::log10(std::fabs(out[2 * 1999]));
    };
    // The default's attenuation at CC 7 = v, in dB: 960 cB times the
    // concave curve of 1 - v/128.
    auto defaultDb = [](int v) { return -40 * std::log10(v / 128.0); };
    double plain = level({}, {}, 7, 127);
    double halfVolume = level({}, {}, 7, 64);
    EXPECT_NEAR(plain - halfVolume, defaultDb(64) - defaultDb(127), 0.01);
    // An identical instrument modulator of amount 0 turns it off.
    EXPECT_NEAR(level({silenced}, {}, 7, 64), level({silenced}, {}, 7, 127), 1e-6);
    // At preset level it adds instead: twice the default's effect.
    EXPECT_NEAR(plain - level({}, {volume}, 7, 64), 2 * defaultDb(64) - defaultDb(127), 0.01);
    // A modulator of the zone's own, linear: 20 dB at full modulation wheel.
    EXPECT_NEAR(level({wheel}, {}, 1, 0) - level({wheel}, {}, 1, 127), 20.0 * 127 / 128, 0.05);
}

TEST(Synthesizer, EffectUnitsGetTheirChannelsSends)
{
    // Units that give back what is sent to them: a channel's stem is its
    // dry sound plus its own sends, and only its own.
    class PassThrough : public EffectUnit {
    public:
        void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) override
        {
            for (int i = 0; i < frames; ++i) {
                outLeft[i] += inLeft[i];
                outRight[i] += inRight[i];
            }
        }
    };
    auto font = test::makeSoundFont(test::constantFont());
    for (bool stems : {true, false}) {
        SCOPED_TRACE(stems ? "stems" : "mix");
        Settings settings;
        settings.stems = stems;
        int made = 0;
        settings.makeReverb = [&] {
            ++made;
            return std::make_unique<PassThrough>();
        };
        Synthesizer s(font, settings);
        EXPECT_EQ(made, stems ? Synthesizer::kChannels : 1);
        s.send(0, {0xB0, 91, 127});  // channel 1 sends to its reverb
        s.send(0, {0x90, 60, 100});
        s.send(0, {0x91, 60, 100});
        std::vector<float> mix(2 * 3000);
        std::vector<std::vector<float>> buffers(Synthesizer::kChannels, std::vector<float>(2 * 3000));
        Synthesizer::Stems pointers{};
        for (int c = 0; c < Synthesizer::kChannels; ++c)
            pointers[c] = buffers[c].data();
        s.render(mix.data(), pointers, 3000);
        // The reverb send: 200 per mille at CC 91 of 127 (127/128 of it),
        // of the voice before its pan (centred: cos 45 degrees on each side),
        // the same in both channels.
        const float send = 0.2f * 127 / 128;
        const float pan = std::sqrt(0.5f);
        if (stems) {
            EXPECT_NEAR(buffers[0][5998] / buffers[1][5998], 1 + send / pan, 1e-4);
            EXPECT_NEAR(buffers[0][5999] / buffers[1][5999], 1 + send / pan, 1e-4);
            EXPECT_EQ(buffers[2][5998], 0.0f);
        }
        float dryPair = 2 * buffers[1][5998];
        if (stems)
            EXPECT_NEAR(mix[5998] / dryPair, (2 + send / pan) / 2, 1e-4);
        else
            EXPECT_GT(mix[5998], 0.0f);
    }
}

TEST(Synthesizer, PortamentoGlidesFromTheLastNote)
{
    // A one-shot sample at key 72 runs out in 2048 frames; gliding up from
    // key 60 over a second it plays slower at first, so for longer.
    auto end = [](bool portamento) {
        Synthesizer s(test::makeSoundFont(oneShot()));
        if (portamento) {
            s.send(0, {0xB0, 65, 127});
            s.send(0, {0xB0, 5, 7});
            s.send(0, {0xB0, 37, 104});  // 7 * 128 + 104 = 1000 ms
        }
        s.send(0, {0x90, 60, 100});
        s.send(10, {0x80, 60, 0});
        s.send(20000, {0x90, 72, 100});
        auto out = render(s, 40000);
        return lastSounding(out) - 20000;
    };
    EXPECT_NEAR(end(false), 2048, 3);
    EXPECT_GT(end(true), 3000);
}

const std::filesystem::path kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

TEST(Synthesizer, SameBitsOnEveryVectorPath)
{
    test::RenderOptions o;
    o.tailSeconds = 0;
    std::filesystem::path song = velmora::test::midiFile("ensemble/openmsx__busy_schedule.mid");
    o.simd = SimdPath::Portable;
    test::Render portable = test::renderOurs(kFluidR3, song, o);
    int paths = 0;
    for (SimdPath path : {SimdPath::Sse2, SimdPath::Avx2}) {
        if (!simdPathAvailable(path))
            continue;
        ++paths;
        o.simd = path;
        o.block = path == SimdPath::Sse2 ? 333 : 4096;
        test::Render r = test::renderOurs(kFluidR3, song, o);
        ASSERT_EQ(r.frames.size(), portable.frames.size());
        EXPECT_EQ(std::memcmp(r.frames.data(), portable.frames.data(), r.frames.size() * sizeof(float)), 0)
            << "path " << static_cast<int>(path);
    }
    float peak = 0;
    for (float x : portable.frames)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.05f);
#if !defined(VELMORA_PORTABLE) && defined(__x86_64__)
    EXPECT_GE(paths, 1);
#endif
}

TEST(Synthesizer, SixteenBitFramesSoundAsTheirFloatForm)
{
    // A 16-bit SoundFont keeps its frames 16-bit and the interpolation
    // widens them; the same frames as 24-bit ones with empty low bytes are
    // kept as floats. Both sound the same to the bit, on every path, at
    // pitches near the sample's (taps read in runs) and far above it (taps
    // gathered one by one).
    FontLayout f = test::constantFont(0, 4096);
    for (std::size_t i = 0; i < f.sample.size(); ++i)
        f.sample[i] = static_cast<std::int16_t>(20000 * std::sin(i * 0.07) + 9000 * std::sin(i * 0.31));
    auto shortFont = test::makeSoundFont(f);
    f.low24.assign(f.sample.size(), 0);
    auto floatFont = test::makeSoundFont(f);
    ASSERT_NE(shortFont->shortFrames(), nullptr);
    ASSERT_EQ(floatFont->shortFrames(), nullptr);
    for (SimdPath path : availablePaths()) {
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        std::vector<float> outs[2];
        for (int form = 0; form < 2; ++form) {
            Settings settings;
            settings.simd = path;
            Synthesizer s(form == 0 ? shortFont : floatFont, settings);
            int at = 0;
            for (int key : {60, 61, 48, 72, 96, 127, 20}) {
                s.send(at, {0x90, static_cast<std::uint8_t>(key), 100});
                s.send(at + 3000, {0x80, static_cast<std::uint8_t>(key), 0});
                at += 1000;
            }
            s.send(2500, {0xE0, 0x00, 0x7F});  // bent up while notes sound
            outs[form] = render(s, at + 6000, 300);
        }
        ASSERT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(float)), 0);
        float peak = 0;
        for (float x : outs[0])
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.05f);
    }
}

TEST(Synthesizer, StemsSumToTheMix)
{
    auto font = SoundFont::load(kFluidR3);
    midi::Song song = midi::readMidiFile(velmora::test::midiFile("ensemble/openmsx__city_blues_redfarn.mid"));
    Settings settings;
    settings.stems = true;
    Synthesizer s(font, settings);
    const int frames = 44100 * 20;
    std::vector<float> mix(2 * frames);
    std::vector<std::vector<float>> stems(Synthesizer::kChannels, std::vector<float>(2 * frames));
    Synthesizer::Stems pointers;
    for (int c = 0; c < Synthesizer::kChannels; ++c)
        pointers[c] = stems[c].data();
    for (midi::Event e : song.events) {
        std::int64_t frame = e.timeUs * 44100 / 1000000;
        if (frame >= frames || e.status == 0xF0)
            continue;
        s.send(frame,
               {static_cast<std::uint8_t>(e.status), static_cast<std::uint8_t>(e.data1),
                static_cast<std::uint8_t>(e.data2)});
    }
    s.render(mix.data(), pointers, frames);
    std::vector<bool> plays(Synthesizer::kChannels, false);
    for (midi::Event e : song.events)
        if ((e.status & 0xF0) == 0x90 && e.timeUs < 20'000'000)
            plays[e.status & 0x0F] = true;
    for (int t = 0; t < 2 * frames; ++t) {
        float sum = 0.0f;
        for (int c = 0; c < Synthesizer::kChannels; ++c)
            sum = sum + stems[c][t];
        ASSERT_EQ(sum, mix[t]) << "sample " << t;
    }
    for (int c = 0; c < Synthesizer::kChannels; ++c) {
        float peak = 0;
        for (float x : stems[c])
            peak = std::max(peak, std::fabs(x));
        EXPECT_EQ(peak > 0, plays[c]) << "channel " << c + 1;
    }
}

TEST(Synthesizer, SoundsLikeFluidSynth)
{
    // Dry, FluidR3, two real files: the spectrograms' mean distance and the
    // loudness, with room over what is measured (0.65 dB, 0.06 dB; 0.1 LU).
    for (const char* file :
         {"ensemble/openmsx__relax_song.mid", "real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid"}) {
        SCOPED_TRACE(file);
        test::RenderOptions o;
        o.quantize = true;
        auto ours = test::renderOurs(kFluidR3, velmora::test::midiFile(file), o);
        auto reference = test::renderFluidSynth(kFluidR3, velmora::test::midiFile(file), o);
        test::Difference d = test::compare(ours, reference);
        EXPECT_LT(d.spectralDb, 1.0);
        EXPECT_LT(std::fabs(d.loudnessLu), 0.5);
    }
}

}
}
