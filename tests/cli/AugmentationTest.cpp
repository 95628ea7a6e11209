// --soundfont given more than once with --seed, --vary and --stem-gain:
// each target (or each of its MIDI channels) plays from a SoundFont chosen
// by the seed and its music, each channel at a gain drawn the same way;
// the report records every choice, the same seed gives the same bytes, and
// the stems still add up to the target. Both engines.
#include "tests/cli/CommandKit.h"
#include "tests/codec/AudioCheck.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;
using codec::test::Decoded;

const std::string kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kLargeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

QStringList twoFonts()
{
    return {"--soundfont", QString::fromStdString(kSmallFont), "--soundfont", QString::fromStdString(kLargeFont)};
}

// Band music on channels 1 to 4 and 10.
fs::path band()
{
    return velmora::test::midiFile("ensemble/openmsx__city_blues_redfarn.mid");
}

std::map<std::string, QJsonObject> reportLines(const std::string& text)
{
    std::map<std::string, QJsonObject> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        lines[fs::path(object["target"].toString().toStdString()).filename().string()] = object;
    }
    return lines;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder of targets and their stems, by its path below it.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".flac")
            files[fs::relative(entry.path(), folder).string()] = bytesOf(entry.path());
    return files;
}

// How far below `reference` the difference of `other` to it lies, in dB,
// over the frames both have (a render's tail lasts until its mix falls
// silent, which depends on the SoundFonts that play).
double differenceDb(const Decoded& reference, const Decoded& other)
{
    double error = 0, level = 0;
    for (std::size_t i = 0; i < std::min(reference.samples.size(), other.samples.size()); ++i) {
        const double d = static_cast<double>(reference.samples[i]) - other.samples[i];
        error += d * d;
        level += static_cast<double>(reference.samples[i]) * reference.samples[i];
    }
    return 10 * std::log10(error / level);
}

double rmsDb(const Decoded& audio)
{
    double energy = 0;
    for (const float sample : audio.samples)
        energy += static_cast<double>(sample) * sample;
    return 10 * std::log10(energy / static_cast<double>(audio.samples.size()));
}

Decoded decoded(const fs::path& file)
{
    return codec::test::decodeFile(file, WaveFormat::Encoding::Flac);
}

// The stem of MIDI channel `channel` (1-based) in `folder`.
fs::path stemOf(const fs::path& folder, int channel)
{
    const std::string prefix = (channel < 10 ? "0" : "") + std::to_string(channel) + "-";
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            return entry.path();
    ADD_FAILURE() << "no stem of channel " << channel << " in " << folder;
    return {};
}

// With --vary stem each channel plays from its own SoundFont at its own
// gain: its stem is, to the codec's rounding, the stem it has in a render
// with that SoundFont alone, at that gain; the stems add up to the target;
// the report names each channel's choice. At a low level, without
// normalisation, nothing but the gains tells the renders apart.
TEST(Augmentation, EachStemPlaysFromItsOwnSoundFontAtItsOwnGainAndTheStemsAddUpToTheTarget)
{
    // How close a channel's stem comes to its stem in the SoundFont's own
    // render. Velmora's engine renders each channel on its own; FluidSynth's
    // rendering of a channel depends a little on what the other channels of
    // its synthesizer play (measured here: -40 dB on the drums, -53 dB on the
    // piano, none on the guitar; with the other SoundFont's channels taken
    // out of the file, the three stems are the same bit for bit), far from
    // what another SoundFont or a gain off by 0.3 dB (-30 dB) would give.
    const std::map<std::string, double> closeness{{"fluidsynth", -30.0}, {"velmora", -50.0}};
    for (const auto& [synth, close] : closeness) {
        SCOPED_TRACE(synth);
        const auto dir = velmora::test::scratchDir();
        // At its own tempo: played faster, the band runs out of voices, and
        // each SoundFont's synthesizer has voices of its own to steal from.
        const QStringList common{
            "--synth", QString::fromStdString(synth), "--stems", "--loudness", "off", "--level", "20", "--bits", "24",
            q(band())};
        const auto run = runConvert(twoFonts()
                                    + QStringList{"--seed", "1", "--vary", "stem", "--stem-gain", "-6:3", "--report",
                                                  "-", "-o", q(dir / "varied.flac")}
                                    + common);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const QJsonObject line = reportLines(run.out).at("varied.flac");
        EXPECT_EQ(line["seed"].toInteger(), 1);
        EXPECT_TRUE(line["track_soundfont"].isNull()) << "the channels played from different SoundFonts";
        EXPECT_TRUE(line["soundfont"].isNull());
        const QJsonArray choices = line["stem_choices"].toArray();
        ASSERT_EQ(choices.size(), 5);

        std::set<std::string> fontsPlayed;
        std::set<double> gains;
        for (const std::string& font : {kSmallFont, kLargeFont}) {
            SCOPED_TRACE(font);
            const fs::path alone = dir / (fs::path(font).stem().string() + ".flac");
            const auto single =
                runConvert(QStringList{"--soundfont", QString::fromStdString(font), "-o", q(alone)} + common);
            ASSERT_EQ(single.exitCode, 0) << single.err;
            for (const auto& value : choices) {
                const QJsonObject choice = value.toObject();
                if (choice["soundfont"].toString().toStdString() != font)
                    continue;
                const int channel = choice["channel"].toInt();
                const double gainDb = choice["gain_db"].toDouble();
                SCOPED_TRACE("channel " + std::to_string(channel));
                EXPECT_GE(gainDb, -6.0);
                EXPECT_LE(gainDb, 3.0);
                fontsPlayed.insert(font);
                gains.insert(gainDb);
                Decoded expected = decoded(stemOf(fs::path(alone.string() + ".stems"), channel));
                for (float& sample : expected.samples)
                    sample *= static_cast<float>(std::pow(10.0, gainDb / 20.0));
                EXPECT_LT(differenceDb(expected, decoded(stemOf(dir / "varied.flac.stems", channel))), close);
            }
        }
        EXPECT_EQ(fontsPlayed.size(), 2u) << "seed 1 gives the band both SoundFonts";
        EXPECT_EQ(gains.size(), 5u);

        const Decoded mix = decoded(dir / "varied.flac");
        Decoded sum = mix;
        std::fill(sum.samples.begin(), sum.samples.end(), 0.0f);
        for (const auto& entry : fs::directory_iterator(dir / "varied.flac.stems")) {
            const Decoded stem = decoded(entry.path());
            ASSERT_EQ(stem.samples.size(), sum.samples.size()) << entry.path();
            for (std::size_t i = 0; i < sum.samples.size(); ++i)
                sum.samples[i] += stem.samples[i];
        }
        EXPECT_LT(differenceDb(mix, sum), -50.0) << "the stems do not add up to the target";

        // Without stems, and without gains, each SoundFont's synthesizer
        // renders its channels' mix alone: the same target.
        QStringList withoutStems = common;
        withoutStems.removeAll("--stems");
        const auto plain = runConvert(
            twoFonts() + QStringList{"--seed", "1", "--vary", "stem", "-o", q(dir / "plain.flac")} + withoutStems);
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        const auto noGains =
            runConvert(twoFonts() + QStringList{"--seed", "1", "--vary", "stem", "--stems", "-o", q(dir / "stems.flac")}
                       + withoutStems);
        ASSERT_EQ(noGains.exitCode, 0) << noGains.err;
        EXPECT_LT(differenceDb(decoded(dir / "stems.flac"), decoded(dir / "plain.flac")), -90.0);
    }
}

// The gains apply to the channels in the target as in their stems: a target
// without stems is the very target of a run with them, and the gains move it.
TEST(Augmentation, StemGainsMoveThePlainTargetAsTheyMoveTheStems)
{
    const auto dir = velmora::test::scratchDir();
    const QStringList common{"--tempo", "4", "--loudness", "off", "--level", "20", q(band())};
    const QStringList gains{"--seed", "8", "--stem-gain", "-12:0"};
    for (const auto& [name, options] : std::map<std::string, QStringList>{
             {"plain.flac", gains}, {"stems.flac", gains + QStringList{"--stems"}}, {"level.flac", {}}}) {
        const auto run = runConvert(QStringList{"-o", q(dir / name)} + options + common);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    }
    EXPECT_EQ(bytesOf(dir / "plain.flac"), bytesOf(dir / "stems.flac"));
    EXPECT_NE(bytesOf(dir / "plain.flac"), bytesOf(dir / "level.flac"));
    // Every channel lost up to 12 dB: so did the target.
    const double quieter = rmsDb(decoded(dir / "plain.flac")) - rmsDb(decoded(dir / "level.flac"));
    EXPECT_LT(quieter, -1.0);
    EXPECT_GT(quieter, -12.0);
}

// Per target: each plays from one SoundFont, the very target that SoundFont
// gives alone; the same seed gives the same bytes whatever the order of the
// list, the jobs or the shards; another seed gives other choices.
TEST(Augmentation, TheSameSeedGivesTheSameBytesInAnyOrderAndAnotherSeedOtherChoices)
{
    const auto dir = velmora::test::scratchDir();
    const std::vector<std::string> songs = {kScale,
                                            kUnicode,
                                            kTiny,
                                            "jazzsoft__test-2-tracks-type-2.mid",
                                            "jazzsoft__test-karaoke-kar.mid",
                                            "fluidsynth__1424.mid"};
    std::string list, reversed;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string line = realMidi(songs[i]) + " -> t" + std::to_string(i) + ".flac\n";
        list += line;
        reversed = line + reversed;
    }
    // Targets land beside their list.
    const auto convert = [&](const std::string& folder, const char* seed, bool inReverse, QStringList more) {
        fs::create_directories(dir / folder);
        writeText(dir / folder / "list.txt", inReverse ? reversed : list);
        const auto run = runConvert(twoFonts()
                                    + QStringList{"--seed", seed, "--stems", "--list", q(dir / folder / "list.txt"),
                                                  "--report", "-", "--stem-gain", "-3:3"}
                                    + more);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return reportLines(run.out);
    };
    const auto first = convert("first", "5", false, {"-j", "1"});
    convert("again", "5", true, {"-j", "3", "--shard", "1/2"});
    convert("again", "5", true, {"-j", "2", "--shard", "2/2"});
    const auto other = convert("other", "6", false, {"-j", "2"});
    ASSERT_EQ(first.size(), songs.size());
    EXPECT_EQ(filesBelow(dir / "first"), filesBelow(dir / "again"));
    EXPECT_GT(filesBelow(dir / "first").size(), 2 * songs.size()) << "every target and its stems";

    int otherChoices = 0;
    std::set<std::string> fontsChosen;
    for (const auto& [name, line] : first) {
        SCOPED_TRACE(name);
        const std::string font = line["track_soundfont"].toString().toStdString();
        fontsChosen.insert(font);
        EXPECT_EQ(line["soundfont"].toObject()["path"].toString().toStdString(), font);
        for (const auto& choice : line["stem_choices"].toArray())
            EXPECT_EQ(choice.toObject()["soundfont"].toString().toStdString(), font);
        otherChoices += other.at(name)["track_soundfont"] != line["track_soundfont"]
            || other.at(name)["stem_choices"] != line["stem_choices"];
    }
    EXPECT_EQ(fontsChosen, (std::set<std::string>{kSmallFont, kLargeFont}));

    // A dry run tells which SoundFont each target will play from.
    const auto planned = convert("planned", "5", false, {"--dry-run"});
    ASSERT_EQ(planned.size(), songs.size());
    for (const auto& [name, line] : planned) {
        EXPECT_EQ(line["status"].toString(), "planned");
        EXPECT_EQ(line["seed"].toInteger(), 5);
        EXPECT_EQ(line["track_soundfont"], first.at(name)["track_soundfont"]) << name;
        EXPECT_EQ(line["soundfont"].toObject()["path"], first.at(name)["track_soundfont"]) << name;
    }
    EXPECT_EQ(otherChoices, static_cast<int>(songs.size())) << "the gains alone differ with another seed";

    // Without gains, a target is the one its SoundFont renders alone.
    const auto plain = runConvert(twoFonts()
                                  + QStringList{"--seed", "5", "-o", q(dir / "chosen.flac"),
                                                QString::fromStdString(realMidi(kScale)), "--report", "-"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string chosen = reportLines(plain.out).at("chosen.flac")["track_soundfont"].toString().toStdString();
    const auto alone = runConvert({"--soundfont", QString::fromStdString(chosen), "-o", q(dir / "alone.flac"),
                                   QString::fromStdString(realMidi(kScale))});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(bytesOf(dir / "chosen.flac"), bytesOf(dir / "alone.flac"));
}

// A target that fails still belongs to the run's seed, and names no
// SoundFont, since the seed would have chosen among several.
TEST(Augmentation, AFailedTargetKeepsTheSeedAndNamesNoSoundFont)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "broken.mid", "MThd garbage");
    const auto run = runConvert(
        twoFonts() + QStringList{"--seed", "9", "-o", q(dir / "broken.flac"), q(dir / "broken.mid"), "--report", "-"});
    EXPECT_NE(run.exitCode, 0);
    const QJsonObject line = reportLines(run.out).at("broken.flac");
    EXPECT_EQ(line["status"].toString(), "failed");
    EXPECT_EQ(line["seed"].toInteger(), 9);
    EXPECT_TRUE(line["soundfont"].isNull()) << run.out;
    EXPECT_FALSE(fs::exists(dir / "broken.flac"));
}

TEST(Augmentation, BadOptionTextIsRefusedWithWhatIsWrong)
{
    const auto dir = velmora::test::scratchDir();
    const QString mid = QString::fromStdString(realMidi(kTiny));
    const QString small = QString::fromStdString(kSmallFont);
    const struct {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {twoFonts(), "--soundfont: several SoundFonts to choose among: give --seed N to choose with"},
        {{"--soundfont", small, "--soundfont", "/no/such.sf2", "--seed", "1"},
         "--soundfont: /no/such.sf2: no such file"},
        {{"--seed", "abc"}, "--seed: \"abc\" is not a whole number 0 to 18446744073709551615"},
        {{"--seed", "-1"}, "--seed: \"-1\" is not a whole number"},
        {{"--seed", "1.5"}, "--seed: \"1.5\" is not a whole number"},
        {{"--seed", "18446744073709551616"}, "--seed: \"18446744073709551616\" is not a whole number"},
        {twoFonts() + QStringList{"--seed", "1", "--vary", "channel"},
         "--vary: \"channel\" is neither \"track\" nor \"stem\""},
        {{"--seed", "1", "--vary", "stem"}, "--vary: nothing to vary: give --soundfont more than once"},
        {{"--seed", "1", "--stem-gain", "3:-6"}, "--stem-gain: \"3:-6\": MIN is above MAX"},
        {{"--seed", "1", "--stem-gain", "-6"}, "--stem-gain: \"-6\" is not MIN:MAX in dB, such as -6:0"},
        {{"--seed", "1", "--stem-gain", "-6:"}, "--stem-gain: \"-6:\" is not MIN:MAX"},
        {{"--seed", "1", "--stem-gain", "a:b"}, "--stem-gain: \"a:b\": each gain must be a number from -60 to 20 dB"},
        {{"--seed", "1", "--stem-gain", "-61:0"},
         "--stem-gain: \"-61:0\": each gain must be a number from -60 to 20 dB"},
        {{"--seed", "1", "--stem-gain", "0:21"}, "--stem-gain: \"0:21\": each gain"},
        {{"--stem-gain", "-6:0"}, "--stem-gain: the gains are drawn with a seed: give --seed N too"},
    };
    for (const auto& c : cases) {
        const QStringList arguments = c.arguments + QStringList{"-o", "x.flac", mid};
        const auto run = runConvert(arguments, dir);
        const std::string shown = arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.flac"));
    // A file that is no SoundFont among the choices is refused before anything plays.
    writeText(dir / "fake.sf2", "not a SoundFont");
    const auto fake =
        runConvert({"--soundfont", small, "--soundfont", q(dir / "fake.sf2"), "--seed", "1", "-o", "x.flac", mid}, dir);
    EXPECT_EQ(fake.exitCode, 2);
    EXPECT_NE(fake.err.find("--soundfont: " + (dir / "fake.sf2").string() + ": "), std::string::npos) << fake.err;
}

}
}
