// --synth and VELMORA_SYNTH choose the engine that renders: our own renders
// the songs FluidSynth renders to the same length and loudness, its stems
// add up to its mix, its bytes are the same on every run and at every -j,
// also where FluidSynth is not installed, and a name that is no engine, or
// FluidSynth where it is not installed, is a bad command line.
#include "engine/SynthEngine.h"
#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/codec/ReferenceLoudness.h"
#include "tests/support/TestPaths.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;
using codec::test::Decoded;

// Piano and drums (channels 1 and 10), then a vibraphone on channel 1.
const std::string kDrumPart = "jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid";
const std::string kEntertainer = "mutopia__the-entertainer.mid";

// Sets an environment variable for the converters this test runs, and
// unsets it again.
class ScopedEnvironment {
public:
    // The variable is set in the test's own process, so it reaches the converters started while
    // this object lives.
    ScopedEnvironment(const char* name, const char* value) : name_(name) { qputenv(name, value); }
    // The variable is removed, not put back to an earlier value, so use one object per name at a
    // time.
    ~ScopedEnvironment() { qunsetenv(name_); }

private:
    // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
    // object. A string literal does.
    const char* name_;
};

// A file that cannot be opened gives an empty string, not an error. Tests that compare two results
// therefore also check the exit code or a minimum size, as two empty strings would be equal.
std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double loudness(const Decoded& audio)
{
    codec::test::ReferenceLoudness meter(static_cast<int>(audio.rate), audio.channels, false);
    meter.add(audio.samples.data(), static_cast<std::size_t>(audio.frames()));
    return meter.integratedLufs();
}

// Converts `midi` at a level, unnormalised, to 24-bit WAV with `synth`.
Decoded convertWith(const std::string& synth, const std::string& midi, const fs::path& target,
                    const QStringList& more = {})
{
    // Normalising is off because it would bring both engines to the same loudness and hide any
    // difference between their levels.
    const auto run =
        runConvert(QStringList{"-o", QString::fromStdString(target.string()), QString::fromStdString(realMidi(midi)),
                               "--synth", QString::fromStdString(synth), "--loudness", "off", "--bits", "24"}
                   + more);
    // GoogleTest's fatal ASSERT macros need a function that returns void, so a failed run is only
    // recorded here and the decoding is still tried.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return codec::test::decodeFile(target, WaveFormat::Encoding::Pcm);
}

// The two engines are compared by length, rate and loudness, not by bytes: FluidSynth's file
// serves as the reference for ours under the same options.
TEST(SynthChoice, OurEngineRendersFluidSynthsLengthAndLoudness)
{
    const struct {
        std::string midi;
        QStringList more;
        long rate;
    } cases[] = {
        {kDrumPart, {}, 24000},  // the default format's rate
        {kEntertainer, {}, 24000},
        {kDrumPart, {"--rate", "22050"}, 22050},
        {kScale, {"--rate", "96000"}, 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi + " " + c.more.join(' ').toStdString());
        const auto dir = velmora::test::scratchDir();
        const Decoded reference = convertWith("fluidsynth", c.midi, dir / "fluidsynth.wav", c.more);
        const Decoded ours = convertWith("velmora", c.midi, dir / "velmora.wav", c.more);
        // Two empty files would agree in length, so both are ruled out before the comparison.
        ASSERT_GT(reference.frames(), 0);
        ASSERT_GT(ours.frames(), 0);
        EXPECT_EQ(ours.rate, c.rate);
        EXPECT_EQ(reference.rate, c.rate);
        // The song is the same length; its tail ends where its sound has
        // died away, which two engines reach within a few blocks.
        EXPECT_NEAR(static_cast<double>(ours.frames()) / ours.rate,
                    static_cast<double>(reference.frames()) / reference.rate, 0.25);
        EXPECT_NEAR(loudness(ours), loudness(reference), 0.5);
        // Two nearly silent files could also agree within half a unit. This floor makes sure that
        // there is music to compare.
        EXPECT_GT(loudness(ours), -45.0) << "it sounds";
    }
}

TEST(SynthChoice, OurEnginesStemsAddUpToItsMix)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path target = dir / "mix.wav";
    const auto run =
        runConvert({"-o", QString::fromStdString(target.string()), QString::fromStdString(realMidi(kDrumPart)),
                    "--synth", "velmora", "--stems", "--loudness", "off", "--level", "20", "--bits", "24"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded mix = codec::test::decodeFile(target, WaveFormat::Encoding::Pcm);
    // Copying the mix gives the sum its rate, channels and size, and the samples are then cleared
    // to start adding from silence.
    Decoded sum = mix;
    std::fill(sum.samples.begin(), sum.samples.end(), 0.0f);
    int stems = 0;
    for (const auto& entry : fs::directory_iterator(dir / "mix.wav.stems")) {
        const Decoded stem = codec::test::decodeFile(entry.path(), WaveFormat::Encoding::Pcm);
        // The loop below indexes the stem by the size of the mix, so a stem of another length has
        // to end the test before it would be read past its end.
        ASSERT_EQ(stem.frames(), mix.frames()) << entry.path();
        for (std::size_t i = 0; i < sum.samples.size(); ++i)
            sum.samples[i] += stem.samples[i];
        ++stems;
    }
    // Stems go by channel, not by instrument: the song changes from piano to vibraphone on channel
    // 1, and that still makes one file beside the drums on channel 10.
    EXPECT_EQ(stems, 2) << "piano and drums";
    // Both sums are energies, so their ratio takes 10 times the logarithm. The limit of -50 dB
    // means an error energy below 1/100000 of the mix, or about 0.3 percent in amplitude. An exact
    // match gives minus infinity, which passes.
    double error = 0, level = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        const double d = static_cast<double>(mix.samples[i]) - sum.samples[i];
        error += d * d;
        level += static_cast<double>(mix.samples[i]) * mix.samples[i];
    }
    // A silent mix would make the ratio below a division by zero.
    ASSERT_GT(level, 0.0);
    EXPECT_LT(10 * std::log10(error / level), -50.0) << "the stems add up to the target";
}

TEST(SynthChoice, OurEngineWritesTheSameBytesOnEveryRunAndAtEveryJobCount)
{
    const auto dir = velmora::test::scratchDir();
    const std::vector<std::string> songs{kDrumPart, kEntertainer, kScale};
    std::string list;
    // Targets are numbered by their place in the list, so the same index finds the same song in
    // each run.
    for (std::size_t i = 0; i < songs.size(); ++i)
        list += realMidi(songs[i]) + " -> " + (dir / "out" / (std::to_string(i) + ".wav")).string() + "\n";
    writeText(dir / "list.txt", list);
    std::vector<std::vector<std::string>> runs;
    // The first two runs differ in the job count and the last two do not, so one comparison shows
    // the effect of -j and the other that of merely running again.
    for (const char* jobs : {"1", "4", "4"}) {
        SCOPED_TRACE(jobs);
        // Clearing the folder makes sure that the bytes read below come from this run. The
        // converter is left to create the folder again.
        fs::remove_all(dir / "out");
        const auto run = runConvert(
            {"--list", QString::fromStdString((dir / "list.txt").string()), "--synth", "velmora", "-j", jobs});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> bytes;
        for (std::size_t i = 0; i < songs.size(); ++i)
            bytes.push_back(bytesOf(dir / "out" / (std::to_string(i) + ".wav")));
        runs.push_back(std::move(bytes));
    }
    for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(songs[i]);
        // Missing files are read as empty strings and would compare equal, so the size is checked
        // first.
        EXPECT_GT(runs[0][i].size(), 1000u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole audio files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "-j 1 and -j 4";
        EXPECT_TRUE(runs[1][i] == runs[2][i]) << "two runs";
    }
}

TEST(SynthChoice, VelmoraSynthChoosesWhenNoOptionDoes)
{
    const auto dir = velmora::test::scratchDir();
    // Each call gets a target name of its own, so the bytes returned cannot be left over from an
    // earlier conversion.
    auto convert = [&](const std::string& name, const QStringList& more) {
        const fs::path target = dir / name;
        const auto run = runConvert(
            QStringList{"-o", QString::fromStdString(target.string()), QString::fromStdString(realMidi(kScale))}
            + more);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return bytesOf(target);
    };
    const std::string fluidSynth = convert("fluidsynth.wav", {"--synth", "fluidsynth"});
    const std::string ours = convert("velmora.wav", {"--synth", "velmora"});
    // The checks below tell the engines apart by their bytes alone, which works only if the two
    // outputs differ.
    ASSERT_FALSE(ours == fluidSynth);
    EXPECT_TRUE(convert("default.wav", {}) == fluidSynth) << "FluidSynth by default";
    // From here to the end of the test the variable is set. The conversion with no option has to
    // come before this line to show the default.
    ScopedEnvironment chosen("VELMORA_SYNTH", "velmora");
    EXPECT_TRUE(convert("chosen.wav", {}) == ours);
    EXPECT_TRUE(convert("overridden.wav", {"--synth", "fluidsynth"}) == fluidSynth) << "the option wins";
}

TEST(SynthChoice, ANameThatIsNoEngineIsABadCommandLine)
{
    const auto dir = velmora::test::scratchDir();
    const QString target = QString::fromStdString((dir / "song.wav").string());
    const QString midi = QString::fromStdString(realMidi(kScale));
    {
        const auto run = runConvert({"-o", target, midi, "--synth", "timbres"});
        // Exit code 2 stands for a bad command line, unlike the 1 of a run in which a target
        // failed.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("--synth"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("timbres"), std::string::npos) << run.err;
    }
    {
        // The block limits the variable to this one run. The message must then blame the variable,
        // not an option that the user never gave.
        ScopedEnvironment bad("VELMORA_SYNTH", "timbres");
        const auto run = runConvert({"-o", target, midi});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("VELMORA_SYNTH"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("timbres"), std::string::npos) << run.err;
    }
    // Checked after both runs, so neither may have written the target.
    EXPECT_FALSE(fs::exists(dir / "song.wav"));
}

// FluidSynth is loaded when it is chosen; VELMORA_FLUIDSYNTH_LIBRARY names a
// file that is not there in its place, as on a machine without it.
TEST(SynthChoice, WithoutFluidSynthOurEngineConvertsAndChoosingFluidSynthWritesNothing)
{
    const auto dir = velmora::test::scratchDir();
    const QString midi = QString::fromStdString(realMidi(kScale));
    // The report names the SoundFont the run loaded up front for every card.
    const auto convertWithVelmora = [&](const fs::path& target) {
        // The report lies beside its target, as in installed.wav.json. These names are part of the
        // folder listing that is expected further down.
        const fs::path report = target.string() + ".json";
        const auto run = runConvert({"-o", QString::fromStdString(target.string()), midi, "--synth", "velmora",
                                     "--soundfont", kSoundFont, "--report", QString::fromStdString(report.string())});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(bytesOf(report).find(kSoundFont), std::string::npos) << bytesOf(report);
        return bytesOf(target);
    };
    // This run comes before the library is hidden, and its bytes are the measure for the one
    // after.
    const std::string withFluidSynth = convertWithVelmora(dir / "installed.wav");
    ASSERT_GT(withFluidSynth.size(), 1000u);

    // The temporary path lives to the end of this statement, which is long enough: the value is
    // used in the constructor and only the name is kept.
    ScopedEnvironment missing("VELMORA_FLUIDSYNTH_LIBRARY", (dir / "libfluidsynth.so.3").c_str());
    EXPECT_TRUE(convertWithVelmora(dir / "missing.wav") == withFluidSynth) << "the same bytes without FluidSynth";

    // A list whose first target is there already, and a report asked for.
    const fs::path kept = dir / "kept.wav";
    // The existing target holds real audio, so a later comparison can show that it was not
    // touched. The list runs without --skip-existing, so only refusing the whole run keeps the
    // file as it is.
    writeText(kept, withFluidSynth);
    writeText(dir / "list.txt",
              realMidi(kScale) + " -> " + kept.string() + "\n" + realMidi(kScale) + " -> " + (dir / "new.mp3").string()
                  + "\n");
    const QStringList list{"--list", QString::fromStdString((dir / "list.txt").string()), "--report",
                           QString::fromStdString((dir / "report.json").string())};
    const struct {
        const char* environment;  // VELMORA_SYNTH; nullptr: unset
        QStringList more;
        bool refused;
    } cases[] = {
        {nullptr, {"--synth", "fluidsynth"}, true},
        {"fluidsynth", {}, true},
        {"velmora", {"--synth", "fluidsynth"}, true},
        {nullptr, {"--synth", "fluidsynth", "--soundfont", kSoundFont}, true},  // not taken for a bad SoundFont
        {nullptr, {}, engine::kDefaultSynth == engine::SynthKind::FluidSynth},
    };
    // The cases share one folder, and the last one must stay last: where it is not refused it
    // writes new.mp3 and the report, which would break the listing checked for the refused ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.environment ? c.environment : "(unset)") << " "
                                        << c.more.join(' ').toStdString());
        // The optional ends with each pass, also on continue, and so unsets the variable for the
        // next case. Building the object in place matters, since a temporary copied in would unset
        // the variable when it is destroyed.
        std::optional<ScopedEnvironment> chosen;
        if (c.environment)
            chosen.emplace("VELMORA_SYNTH", c.environment);
        const auto run = runConvert(list + c.more);
        if (!c.refused) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        // The message has to name what is missing, the package that brings it and the option that
        // does without it.
        for (const char* said : {"FluidSynth", "not installed", "libfluidsynth3", "--synth velmora"})
            EXPECT_NE(run.err.find(said), std::string::npos) << said << " in: " << run.err;
        // One case also passes a SoundFont, and the missing library must not be reported as a
        // fault of that file.
        EXPECT_EQ(run.err.find("SoundFont"), std::string::npos) << run.err;
        EXPECT_TRUE(bytesOf(kept) == withFluidSynth) << "the target there already is kept";
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no particular order, so they are sorted before
        // the comparison.
        std::sort(left.begin(), left.end());
        // Neither new.mp3 nor report.json may appear: a refused run does not even write the report
        // it was asked for.
        EXPECT_EQ(left,
                  (std::vector<std::string>{"installed.wav", "installed.wav.json", "kept.wav", "list.txt",
                                            "missing.wav", "missing.wav.json"}))
            << "nothing is written";
    }
}

TEST(SynthChoice, OurEngineRefusesADamagedSoundFontUpFrontNamingIt)
{
    const auto dir = velmora::test::scratchDir();
    // A SoundFont cut short, and one whose outline holds but whose preset
    // data is nonsense.
    const std::string whole = bytesOf(kSoundFont);
    writeText(dir / "cut.sf2", whole.substr(0, 100000));
    std::string scrambled = whole;
    // In a SoundFont, pdta is the tag of the list that holds the presets. The tag itself is kept,
    // and the bytes from just after it to the end of the file are overwritten.
    const auto pdta = scrambled.find("pdta");
    ASSERT_NE(pdta, std::string::npos);
    // Each byte depends on its position alone, so the damage is the same on every run. At i = 100,
    // 700 is 0x2BC, the exclusive or with 0xA5 gives 0x219, and the cast keeps 0x19.
    for (std::size_t i = pdta + 4; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(0xA5 ^ (i * 7));
    writeText(dir / "scrambled.sf2", scrambled);
    for (const char* name : {"cut.sf2", "scrambled.sf2"}) {
        SCOPED_TRACE(name);
        const fs::path font = dir / name;
        const auto run = runConvert({"-o", QString::fromStdString((dir / "song.wav").string()),
                                     QString::fromStdString(realMidi(kScale)), "--synth", "velmora", "--soundfont",
                                     QString::fromStdString(font.string())});
        // A damaged SoundFont counts as a bad command line, with exit code 2, and not as a target
        // that failed while converting.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(font.string()), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "song.wav"));
    }
}

}
}
