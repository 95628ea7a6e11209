// --dataset DIR: a track folder per MIDI file, read back as a data set's
// users read it (the FLACs decoded, the MIDI files' ticks, PyYAML), the
// same bytes at any -j and in any shard, and a clear word for each kind of
// bad input, with no half-built folder left behind.
#include "base/Sha256.h"
#include "tests/cli/CommandKit.h"
#include "tests/cli/NoteFixtures.h"
#include "tests/codec/ReferenceDecoders.h"
#include "tests/support/DamagedMidi.h"
#include "tests/support/LoopMidi.h"
#include "tests/support/TestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;
using codec::test::Decoded;

constexpr int kRate = 44100;  // a data set's default

// Slakh's instrument classes: General MIDI's families of eight programs.
const std::vector<std::string> kFamilies{"Piano",         "Chromatic Percussion",
                                         "Organ",         "Guitar",
                                         "Bass",          "Strings",
                                         "Ensemble",      "Brass",
                                         "Reed",          "Pipe",
                                         "Synth Lead",    "Synth Pad",
                                         "Synth Effects", "Ethnic",
                                         "Percussive",    "Sound Effects"};

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Every file under `folder` by its relative path, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = readBytes(entry.path());
    return files;
}

// The names in `folder` that start with a dot: temporaries.
std::vector<std::string> hiddenIn(const fs::path& folder)
{
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            hidden.push_back(entry.path().filename().string());
    return hidden;
}

// metadata.yaml as PyYAML's safe_load reads it, handed over as JSON.
QJsonObject loadYaml(const fs::path& file)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import json, sys, yaml\n"
                  "print(json.dumps(yaml.safe_load(open(sys.argv[1], encoding='utf-8'))))",
                  q(file)});
    if (!python.waitForFinished(60'000) || python.exitCode() != 0) {
        ADD_FAILURE() << "PyYAML does not read " << file << ": " << python.readAllStandardError().toStdString();
        return {};
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << file;
    return document.object();
}

// The report's lines, by the track folder's name.
std::map<std::string, QJsonObject> reportByTrack(const fs::path& report)
{
    std::map<std::string, QJsonObject> lines;
    std::istringstream in(readBytes(report));
    for (std::string line; std::getline(in, line);) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        lines[fs::path(object["target"].toString().toStdString()).filename().string()] = object;
    }
    return lines;
}

std::set<std::string> warningKinds(const QJsonObject& line)
{
    std::set<std::string> kinds;
    for (const auto& warning : line["warnings"].toArray())
        kinds.insert(warning.toObject()["kind"].toString().toStdString());
    return kinds;
}

// A Standard MIDI File read back tick by tick, as a transcription data
// set's loader reads it.
struct SmfMessage {
    std::int64_t tick;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const SmfMessage&, const SmfMessage&) = default;
};

struct Smf {
    int format = -1;
    int division = 0;
    std::vector<std::vector<SmfMessage>> tracks;
};

Smf readSmf(const std::string& bytes)
{
    Smf smf;
    std::size_t at = 0;
    const auto u8 = [&]() -> std::uint32_t { return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at++]) : 0; };
    const auto be = [&](int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | u8();
        return value;
    };
    const auto vlq = [&] {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t b = u8();
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return value;
    };
    if (bytes.compare(0, 4, "MThd") != 0) {
        ADD_FAILURE() << "no MThd";
        return smf;
    }
    at = 8;
    smf.format = static_cast<int>(be(2));
    const auto count = be(2);
    smf.division = static_cast<int>(be(2));
    for (std::uint32_t t = 0; t < count; ++t) {
        EXPECT_EQ(bytes.compare(at, 4, "MTrk"), 0);
        at += 4;
        const std::size_t length = be(4);
        const std::size_t end = at + length;
        std::vector<SmfMessage> track;
        std::int64_t tick = 0;
        while (at < end && at < bytes.size()) {
            tick += vlq();
            const auto status = static_cast<std::uint8_t>(u8());
            std::vector<std::uint8_t> message{status};
            if (status == 0xFF) {
                message.push_back(static_cast<std::uint8_t>(u8()));
                const auto length = vlq();
                for (std::uint32_t i = 0; i < length; ++i)
                    message.push_back(static_cast<std::uint8_t>(u8()));
            } else if (status == 0xF0) {
                const auto length = vlq();
                for (std::uint32_t i = 0; i < length; ++i)
                    message.push_back(static_cast<std::uint8_t>(u8()));
            } else {
                EXPECT_TRUE(status & 0x80) << "running status: every status byte is written";
                const int kind = status & 0xF0;
                for (int i = 0; i < (kind == 0xC0 || kind == 0xD0 ? 1 : 2); ++i)
                    message.push_back(static_cast<std::uint8_t>(u8()));
            }
            track.push_back({tick, message});
        }
        smf.tracks.push_back(track);
    }
    return smf;
}

// The one tempo of a track's MIDI, which must make a tick one frame.
void expectTickIsAFrame(const Smf& smf)
{
    ASSERT_FALSE(smf.tracks.empty());
    const auto& first = smf.tracks.front();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.front().bytes.size(), 5u);
    ASSERT_EQ(first.front().bytes[1], 0x51);
    const std::int64_t us = first.front().bytes[2] << 16 | first.front().bytes[3] << 8 | first.front().bytes[4];
    EXPECT_EQ(us * kRate, std::int64_t{1'000'000} * smf.division) << "one tick is one frame at " << kRate << " Hz";
    for (const auto& track : smf.tracks)
        for (const auto& message : track)
            EXPECT_FALSE(message.bytes[0] == 0xFF && message.bytes[1] == 0x51 && message.tick > 0) << "one tempo";
}

// A note as the MIDI file or notes.csv gives it: (onset, offset, pitch,
// velocity), frames.
using Note = std::tuple<std::int64_t, std::int64_t, int, int>;

std::multiset<Note> notesOf(const std::vector<SmfMessage>& track)
{
    std::multiset<Note> notes;
    std::map<int, std::vector<std::pair<std::int64_t, int>>> sounding;  // pitch -> onsets, in order
    for (const auto& m : track) {
        const int kind = m.bytes[0] & 0xF0;
        if (kind == 0x90 && m.bytes[2] > 0) {
            sounding[m.bytes[1]].push_back({m.tick, m.bytes[2]});
        } else if (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) {
            auto& onsets = sounding[m.bytes[1]];
            if (onsets.empty()) {
                ADD_FAILURE() << "a note-off without its note at tick " << m.tick;
                continue;
            }
            notes.insert({onsets.front().first, m.tick, m.bytes[1], onsets.front().second});
            onsets.erase(onsets.begin());
        }
    }
    for (const auto& [pitch, onsets] : sounding)
        EXPECT_TRUE(onsets.empty()) << "key " << pitch << " never let go";
    return notes;
}

// notes.csv's rows of each stem.
std::map<std::string, std::multiset<Note>> csvNotes(const fs::path& file)
{
    std::map<std::string, std::multiset<Note>> stems;
    std::istringstream in(readBytes(file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "stem,channel,program,bank,is_drum,pitch,velocity,onset_s,offset_s,onset_frame,offset_frame");
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() != 11) {
            ADD_FAILURE() << line;
            continue;
        }
        stems[fields[0]].insert(
            {std::stoll(fields[9]), std::stoll(fields[10]), std::stoi(fields[5]), std::stoi(fields[6])});
    }
    return stems;
}

Decoded decodeFlac(const fs::path& file)
{
    return codec::test::decodeFile(file, WaveFormat::Encoding::Flac);
}

// How far below the mix the sum of `stems` differs from it, in dB.
double sumErrorDb(const Decoded& mix, const std::vector<Decoded>& stems)
{
    double error = 0, level = 0;
    for (std::size_t i = 0; i < mix.samples.size(); ++i) {
        double sum = 0;
        for (const auto& stem : stems)
            sum += i < stem.samples.size() ? stem.samples[i] : 0.0f;
        error += (mix.samples[i] - sum) * (mix.samples[i] - sum);
        level += static_cast<double>(mix.samples[i]) * mix.samples[i];
    }
    return 10 * std::log10(error / level);
}

// Channel 1 plays only velocity-0 note-ons (note-offs), so it has no stem;
// channel 2 plays a violin at volume 0, silent whatever gain it gets (S00);
// channel 3 a piano (S01).
std::string silentChannels()
{
    return midiFile({{0, {0x90, 60, 0}},
                     {0, {0xB1, 7, 0}},
                     {0, {0xC1, 40}},
                     {0, {0x91, 67, 100}},
                     {0, {0x92, 48, 100}},
                     {960, {0x81, 67, 0}},
                     {960, {0x82, 48, 0}}},
                    960);
}

// How many frames after its onset label a stem's first note may begin to
// sound: our engine starts it at its frame, and a soft attack reaches a
// 16-bit step within a millisecond or so; FluidSynth starts it at its next
// 64-frame block.
int latenessOf(const std::string& synth)
{
    return synth == "velmora" ? 64 : 64 + 64;
}

// The first frame of `audio` that is not silent, or -1.
std::int64_t firstSound(const Decoded& audio)
{
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        if (audio.samples[i] != 0.0f)
            return static_cast<std::int64_t>(i / static_cast<std::size_t>(audio.channels));
    return -1;
}

// A track folder as its users read it: the mix the sum of the stems, each
// exactly as long and silent until its first note's onset, each stem's MIDI
// at one tick a frame with the notes of notes.csv, all_src.mid the stems
// together, metadata.yaml with Slakh's keys for every stem.
void expectTrackReadsBack(const fs::path& track, const QJsonObject& meta)
{
    const int lateness = latenessOf(meta["synth"].toString().toStdString());
    const QJsonObject stems = meta["stems"].toObject();
    ASSERT_FALSE(stems.isEmpty());

    const Decoded mix = decodeFlac(track / "mix.flac");
    EXPECT_EQ(mix.rate, static_cast<unsigned>(kRate));
    EXPECT_EQ(meta["samples"].toInteger(), mix.frames());
    std::vector<Decoded> decoded;
    const auto rows = csvNotes(track / "notes.csv");
    const Smf all = readSmf(readBytes(track / "all_src.mid"));
    EXPECT_EQ(all.format, 1);
    expectTickIsAFrame(all);
    ASSERT_EQ(all.tracks.size(), static_cast<std::size_t>(stems.size()) + 1) << "the tempo's, then each stem's";
    std::set<std::string> rowStems;
    for (const auto& [stem, notes] : rows)
        rowStems.insert(stem);
    int index = 0;
    for (const QString& id : stems.keys()) {
        SCOPED_TRACE(id.toStdString());
        char expected[16];
        std::snprintf(expected, sizeof expected, "S%02d", index);
        EXPECT_EQ(id.toStdString(), expected) << "numbered in channel order";
        const QJsonObject stem = stems[id].toObject();
        for (const char* key : {"program_num", "midi_program_name", "inst_class", "is_drum", "integrated_loudness",
                                "audio_rendered", "channel", "samples"})
            EXPECT_TRUE(stem.contains(key)) << key;
        EXPECT_TRUE(stem["audio_rendered"].toBool());
        EXPECT_TRUE(stem["integrated_loudness"].isDouble());
        EXPECT_EQ(stem["is_drum"].toBool(), stem["channel"].toInt() == 10);
        const int program = stem["program_num"].toInt();
        EXPECT_EQ(stem["inst_class"].toString().toStdString(),
                  stem["channel"].toInt() == 10 ? "Drums" : kFamilies.at(static_cast<std::size_t>(program / 8)))
            << program;
        const Decoded audio = decodeFlac(track / "stems" / (id.toStdString() + ".flac"));
        EXPECT_EQ(audio.frames(), mix.frames());
        if (rows.count(id.toStdString())) {
            const std::int64_t onset = std::get<0>(*rows.at(id.toStdString()).begin());
            const std::int64_t sound = firstSound(audio);
            EXPECT_GE(sound, onset) << "silent before its first note";
            EXPECT_LT(sound, onset + lateness) << "its first note sounds where its label says";
        }
        decoded.push_back(audio);

        const Smf own = readSmf(readBytes(track / "MIDI" / (id.toStdString() + ".mid")));
        expectTickIsAFrame(own);
        ASSERT_EQ(own.tracks.size(), 1u);
        const auto notes = notesOf(own.tracks.front());
        EXPECT_EQ(notes, rows.count(id.toStdString()) ? rows.at(id.toStdString()) : std::multiset<Note>{})
            << "the MIDI's notes are notes.csv's, to the frame";
        // The stem's track in all_src.mid, but for the tempo its own file starts with.
        auto alone = own.tracks.front();
        alone.erase(alone.begin());
        EXPECT_EQ(all.tracks[static_cast<std::size_t>(index) + 1], alone);
        ++index;
    }
    for (const auto& stem : rowStems)
        EXPECT_TRUE(stems.contains(QString::fromStdString(stem))) << stem;
    EXPECT_LT(sumErrorDb(mix, decoded), -50.0) << "the mix is the sum of its stems";
}

// Each track folder read back: the layout, the mix the sum of the stems,
// each stem's MIDI at one tick a frame with the notes of notes.csv,
// all_src.mid the stems together, metadata.yaml with Slakh's keys. On
// both engines.
TEST(Dataset, EveryTrackFolderReadsBackAsTheDataSetsUsersReadIt)
{
    for (const char* synth : {"velmora", "fluidsynth"}) {
        SCOPED_TRACE(synth);
        const auto dir = velmora::test::scratchDir();
        const fs::path dataset = dir / "set";
        // A name YAML must quote.
        const fs::path quoted = dir / "it's \"every\" note: #1.mid";
        writeText(quoted, everyKindOfNote());
        const auto run = runConvert({"--dataset", q(dataset), "--synth", synth, q(quoted),
                                     QString::fromStdString(realMidi("jazzsoft__test-karaoke-kar.mid"))});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(hiddenIn(dataset).empty()) << "no temporary is left";
        const std::set<std::string> tracks{"it's \"every\" note: #1", "jazzsoft__test-karaoke-kar"};
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dataset))
            found.insert(entry.path().filename().string());
        ASSERT_EQ(found, tracks);

        for (const auto& name : tracks) {
            SCOPED_TRACE(name);
            const fs::path track = dataset / name;
            const QJsonObject meta = loadYaml(track / "metadata.yaml");
            EXPECT_EQ(meta["soundfont"].toString().toStdString(), kSoundFont);
            EXPECT_EQ(meta["soundfont_sha256"].toString().toStdString(), base::fileSha256Hex(kSoundFont));
            EXPECT_EQ(meta["synth"].toString().toStdString(), synth);
            EXPECT_FALSE(meta["program_version"].toString().isEmpty());
            EXPECT_EQ(meta["settings"].toObject()["sample_rate"].toInt(), kRate);
            EXPECT_EQ(meta["settings"].toObject()["loudness_lufs"].toDouble(), -16.0);
            const fs::path source = name == *tracks.begin() ? quoted : fs::path(realMidi(name + ".mid"));
            EXPECT_EQ(meta["source_file"].toString().toStdString(), source.string()) << "quoted as YAML needs";
            EXPECT_EQ(meta["source_sha256"].toString().toStdString(), base::fileSha256Hex(source));
            expectTrackReadsBack(track, meta);
        }

        // The labels of the hand-made file, as they sound: its pedals, its
        // key struck again and its tempo change, at 44.1 kHz.
        const auto f = [](double seconds) { return std::llround(seconds * kRate); };
        const auto rows = csvNotes(dataset / "it's \"every\" note: #1" / "notes.csv");
        EXPECT_EQ(rows.at("S00"),
                  (std::multiset<Note>{{f(0), f(1), 60, 100},
                                       {f(0.5), f(2), 64, 90},
                                       {f(2), f(2.5), 67, 80},
                                       {f(3.5), f(4), 72, 70},
                                       {f(4), f(4.5), 72, 70}}));
        EXPECT_EQ(rows.at("S01"), (std::multiset<Note>{{f(0.25), f(1.75), 48, 60}, {f(0.75), f(1.25), 50, 61}}));
        EXPECT_EQ(rows.at("S02"), (std::multiset<Note>{{f(1.5), f(1.6), 36, 110}}));
    }
}

const std::string kLargeFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Loops, tempo and a trimmed start reach the audio, the MIDI and the
// notes alike: the MIDI's notes are still notes.csv's, to the frame.
TEST(Dataset, TheMidiAndTheNotesFollowLoopsTempoAndTrim)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "game.mid", velmora::test::loopMidi(velmora::test::LoopMarking::Markers, 700));
    const auto run = runConvert({"--dataset", q(dir / "set"), "--synth", "velmora", "--loops", "2", "--fade", "1",
                                 "--tempo", "1.25", "--trim-start", q(dir / "game.mid")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path track = dir / "set" / "game";
    const QJsonObject meta = loadYaml(track / "metadata.yaml");
    expectTrackReadsBack(track, meta);
    EXPECT_EQ(meta["settings"].toObject()["loops"].toInt(), 2);
    EXPECT_EQ(meta["settings"].toObject()["tempo"].toDouble(), 1.25);
    EXPECT_TRUE(meta["settings"].toObject()["trim_start"].toBool());
    // Trimmed, 1.25 times as fast: the intro's first note at the start, the
    // loop's (2 s in the file) 2 / 1.25 s later, played twice, 4 / 1.25 s apart.
    const auto rows = csvNotes(track / "notes.csv");
    std::set<std::int64_t> onsets;
    for (const auto& note : rows.at("S00"))
        onsets.insert(std::get<0>(note));
    const auto f = [](double seconds) { return std::llround(seconds * kRate); };
    EXPECT_TRUE(onsets.count(0));
    EXPECT_TRUE(onsets.count(f(2 / 1.25)));
    EXPECT_TRUE(onsets.count(f(6 / 1.25))) << "the loop's first note again";
    EXPECT_EQ(meta["samples"].toInteger(), f(2 / 1.25 + 2 * 4 / 1.25 + 1)) << "intro, two loops and the fade";
}

// The same bytes in every file whatever the jobs and the shards: one run
// with -j 1, one with -j 3, and two shards into one folder; on each engine,
// and with seeded choices of SoundFonts and gains per stem.
TEST(Dataset, IsTheSameBytesAtAnyJobCountAndInAnyShard)
{
    const struct {
        const char* synth;
        QStringList more;
    } cases[] = {
        {"fluidsynth", {}},
        {"velmora", {}},
        {"velmora",
         {"--soundfont", kSoundFont, "--soundfont", QString::fromStdString(kLargeFont), "--seed", "7", "--vary", "stem",
          "--stem-gain", "-6:0"}},
    };
    for (const auto& c : cases) {
        const char* synth = c.synth;
        SCOPED_TRACE(std::string(synth) + " " + c.more.join(' ').toStdString());
        const auto dir = velmora::test::scratchDir();
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        writeText(dir / "a" / "song.mid", everyKindOfNote());
        writeText(dir / "b" / "song.mid", silentChannels());
        writeText(dir / "list.txt",
                  "a/song.mid\nb/song.mid\n" + realMidi("jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid") + "\n"
                      + realMidi("jazzsoft__test-2-tracks-type-2.mid") + "\n" + realMidi(kUnicode) + "\n"
                      + realMidi(kTiny) + "\n");
        const auto build = [&](const fs::path& into, const QStringList& more) {
            const auto run = runConvert(
                QStringList{"--dataset", q(into), "--list", q(dir / "list.txt"), "--synth", synth} + c.more + more);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            return run.outLines().size();
        };
        build(dir / "one", {"-j", "1"});
        build(dir / "three", {"-j", "3"});
        const auto first = build(dir / "shards", {"--shard", "1/2", "-j", "2"});
        const auto second = build(dir / "shards", {"--shard", "2/2", "-j", "2"});
        EXPECT_GT(first, 0u);
        EXPECT_GT(second, 0u);
        EXPECT_EQ(first + second, 6u);

        const auto one = treeOf(dir / "one");
        EXPECT_EQ(std::count_if(one.begin(), one.end(),
                                [](const auto& file) { return fs::path(file.first).filename() == "metadata.yaml"; }),
                  6)
            << "every track is there";
        EXPECT_TRUE(one == treeOf(dir / "three")) << "-j 3 writes what -j 1 does";
        EXPECT_TRUE(one == treeOf(dir / "shards")) << "two shards write what one run does";
    }
}

// Seeded choices (a SoundFont per stem, a gain per stem) are in each
// stem's metadata as the report gives them, and the stems still add up to
// the mix.
TEST(Dataset, TheSeededChoicesOfEachStemAreInItsMetadata)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "a.mid", everyKindOfNote());
    const auto run = runConvert({"--dataset", q(dir / "set"), "--synth", "velmora", "--soundfont", kSoundFont,
                                 "--soundfont", QString::fromStdString(kLargeFont), "--seed", "11", "--vary", "stem",
                                 "--stem-gain", "-9:-3", "--report", q(dir / "report.jsonl"), q(dir / "a.mid")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path track = dir / "set" / "a";
    const QJsonObject meta = loadYaml(track / "metadata.yaml");
    const QJsonObject line = reportByTrack(dir / "report.jsonl").at("a");
    EXPECT_EQ(meta["seed"].toInteger(), 11);
    EXPECT_EQ(meta["settings"].toObject()["vary"].toString(), "stem");
    EXPECT_EQ(meta["settings"].toObject()["stem_gain_min_db"].toDouble(), -9.0);
    const QJsonObject stems = meta["stems"].toObject();
    const QJsonArray choices = line["stem_choices"].toArray();
    ASSERT_EQ(choices.size(), stems.size());
    std::set<std::string> fonts;
    std::vector<Decoded> decoded;
    for (const auto& value : choices) {
        const QJsonObject choice = value.toObject();
        QJsonObject stem;
        for (const QString& id : stems.keys())
            if (stems[id].toObject()["channel"].toInt() == choice["channel"].toInt()) {
                stem = stems[id].toObject();
                decoded.push_back(decodeFlac(track / "stems" / (id.toStdString() + ".flac")));
            }
        SCOPED_TRACE(choice["channel"].toInt());
        ASSERT_FALSE(stem.isEmpty());
        EXPECT_EQ(stem["soundfont"].toString(), choice["soundfont"].toString());
        EXPECT_EQ(stem["soundfont_sha256"].toString().toStdString(),
                  base::fileSha256Hex(choice["soundfont"].toString().toStdString()));
        EXPECT_NEAR(stem["gain_db"].toDouble(), choice["gain_db"].toDouble(), 0.005);
        EXPECT_GE(stem["gain_db"].toDouble(), -9.0);
        EXPECT_LE(stem["gain_db"].toDouble(), -3.0);
        fonts.insert(stem["soundfont"].toString().toStdString());
    }
    if (fonts.size() > 1)
        EXPECT_TRUE(meta["soundfont"].isNull()) << "no one SoundFont for the whole track";
    else
        EXPECT_EQ(meta["soundfont"].toString().toStdString(), *fonts.begin());
    EXPECT_LT(sumErrorDb(decodeFlac(track / "mix.flac"), decoded), -50.0);
}

// Each kind of bad input gets its word in the report and a line in the
// console; no track is half-built, and what a killed run left is cleaned.
TEST(Dataset, BadInputGetsAClearWordAndLeavesNoHalfBuiltTrack)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path dataset = dir / "set";
    fs::create_directories(dir / "other");
    writeText(dir / "silent.mid", silentChannels());
    writeText(dir / "damaged.mid", velmora::test::damagedMidi());
    writeText(dir / "tune.mid", everyKindOfNote());
    writeText(dir / "other" / "tune.mid", everyKindOfNote());
    const std::string empty = velmora::test::midiFile("malformed/jazzsoft__test-empty.mid").string();
    const std::string notMidi = velmora::test::midiFile("malformed/jazzsoft__test-not-a-midi-file.mid").string();
    writeText(dir / "list.txt",
              "silent.mid\ndamaged.mid\ntune.mid\nother/tune.mid\n" + empty + "\n" + notMidi
                  + "\nmissing.mid\ntune.mid -> .hidden\n");
    // What a run killed while it built a track left.
    fs::create_directories(dataset / ".~tune.partial");
    writeText(dataset / ".~tune.partial" / "mix.flac", "half");

    const auto run = runConvert(
        {"--dataset", q(dataset), "--list", q(dir / "list.txt"), "--report", q(dir / "report.jsonl"), "-j", "3"});
    EXPECT_EQ(run.exitCode, 1) << "some tracks failed";
    const auto report = reportByTrack(dir / "report.jsonl");

    const struct {
        std::string track;
        std::string status;
        std::string failure;  // empty: null
        std::set<std::string> warnings;
        std::string console;  // a line that says it, on either stream
    } cases[] = {
        {"silent", "written", "", {"silent-stem"}, "S00 (channel 2, Strings) is silent after its gain"},
        {"damaged", "written", "", {"damage"}, "damaged.mid"},
        {"tune", "written", "", {}, "tune"},
        {"tune-2", "written", "", {"name-clash"}, "the track name \"tune\""},
        {"jazzsoft__test-empty", "failed", "no-notes", {}, "no notes to play"},
        {"jazzsoft__test-not-a-midi-file", "failed", "unreadable", {}, "not a MIDI file"},
        {"missing", "failed", "unreadable", {}, "missing.mid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        ASSERT_TRUE(report.count(c.track)) << "a report line for every track";
        const QJsonObject& line = report.at(c.track);
        EXPECT_EQ(line["status"].toString().toStdString(), c.status);
        if (c.failure.empty())
            EXPECT_TRUE(line["failure"].isNull());
        else
            EXPECT_EQ(line["failure"].toString().toStdString(), c.failure);
        EXPECT_EQ(warningKinds(line), c.warnings);
        EXPECT_NE((run.out + run.err).find(c.console), std::string::npos) << run.out << run.err;
        EXPECT_EQ(fs::exists(dataset / c.track / "metadata.yaml"), c.status == "written");
        EXPECT_EQ(fs::exists(dataset / c.track), c.status == "written") << "whole or not at all";
    }
    // A name that is no folder's is a line of the list that failed.
    EXPECT_NE(run.err.find("list.txt:8: the track's name \".hidden\" starts with a dot"), std::string::npos) << run.err;
    EXPECT_TRUE(hiddenIn(dataset).empty()) << "the killed run's temporary is gone, and no new one is left";

    // The silent stem has no audio, and says so; its MIDI and notes stay.
    const QJsonObject silent = loadYaml(dataset / "silent" / "metadata.yaml");
    const QJsonObject stems = silent["stems"].toObject();
    EXPECT_EQ(stems.keys(), (QStringList{"S00", "S01"})) << "channel 1 plays no note";
    EXPECT_FALSE(stems["S00"].toObject()["audio_rendered"].toBool());
    EXPECT_TRUE(stems["S00"].toObject()["integrated_loudness"].isNull());
    EXPECT_TRUE(stems["S00"].toObject()["audio_file"].isNull());
    EXPECT_EQ(stems["S00"].toObject()["channel"].toInt(), 2);
    EXPECT_EQ(stems["S00"].toObject()["program_num"].toInt(), 40);
    EXPECT_EQ(stems["S00"].toObject()["midi_program_name"].toString(), "Violin");
    EXPECT_TRUE(stems["S01"].toObject()["audio_rendered"].toBool());
    EXPECT_FALSE(fs::exists(dataset / "silent" / "stems" / "S00.flac"));
    EXPECT_TRUE(fs::exists(dataset / "silent" / "stems" / "S01.flac"));
    EXPECT_TRUE(fs::exists(dataset / "silent" / "MIDI" / "S00.mid"));
    EXPECT_EQ(csvNotes(dataset / "silent" / "notes.csv").count("S00"), 1u) << "its notes are still labelled";

    // A song longer than --max-length is refused before anything of it is built.
    const auto tooLong =
        runConvert({"--dataset", q(dir / "short"), "--max-length", "2s", "--report", "-", q(dir / "tune.mid")});
    EXPECT_EQ(tooLong.exitCode, 1);
    const QJsonObject refused = QJsonDocument::fromJson(QByteArray::fromStdString(tooLong.out)).object();
    EXPECT_EQ(refused["failure"].toString(), "too-long");
    EXPECT_TRUE(refused["reason"].toString().contains("longer than the 0:02 allowed")) << tooLong.out;
    EXPECT_TRUE(fs::is_empty(dir / "short")) << "no track, no temporary";
}

// --skip-existing leaves a whole track alone and builds again one without
// its metadata (never whole: made by hand); without it, a track built again
// replaces the old folder whole, leaving nothing of it.
TEST(Dataset, SkipExistingLeavesWholeTracksAloneAndABuildReplacesAFolderWhole)
{
    const auto dir = velmora::test::scratchDir();
    const fs::path dataset = dir / "set";
    writeText(dir / "a.mid", everyKindOfNote());
    writeText(dir / "b.mid", silentChannels());
    const QStringList sources{q(dir / "a.mid"), q(dir / "b.mid")};
    ASSERT_EQ(runConvert(QStringList{"--dataset", q(dataset)} + sources).exitCode, 0);
    const auto built = treeOf(dataset);
    writeText(dataset / "a" / "stale.txt", "from before");
    fs::remove(dataset / "b" / "metadata.yaml");
    // What a build of `a` killed after its folder was in place left.
    fs::create_directories(dataset / ".~a.partial");
    fs::create_directories(dataset / ".~a.old");

    const auto skipping = runConvert(QStringList{"--dataset", q(dataset), "--skip-existing"} + sources);
    ASSERT_EQ(skipping.exitCode, 0) << skipping.err;
    EXPECT_EQ(skipping.outLines().size(), 1u) << skipping.out;
    EXPECT_NE(skipping.err.find("1 whole track skipped"), std::string::npos) << skipping.err;
    EXPECT_TRUE(fs::exists(dataset / "a" / "stale.txt")) << "a whole track is left alone";
    EXPECT_TRUE(fs::exists(dataset / "b" / "metadata.yaml")) << "one without its metadata is built again";
    EXPECT_TRUE(hiddenIn(dataset).empty()) << "a skipped track's leftovers are removed";

    ASSERT_EQ(runConvert(QStringList{"--dataset", q(dataset)} + sources).exitCode, 0);
    EXPECT_FALSE(fs::exists(dataset / "a" / "stale.txt")) << "the new folder replaces the old one whole";
    EXPECT_TRUE(treeOf(dataset) == built);
    EXPECT_TRUE(hiddenIn(dataset).empty());
}

// In a locale that writes decimal commas, the notes, the report and the
// metadata still write numbers with a point: a comma would split a CSV
// field and make the JSON invalid.
TEST(Dataset, NumbersAreWrittenWithAPointInEveryLocale)
{
    const auto dir = velmora::test::scratchDir();
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", q(dir / "de_DE.UTF-8")});
    ASSERT_TRUE(localedef.waitForFinished(120'000));
    ASSERT_TRUE(fs::exists(dir / "de_DE.UTF-8")) << localedef.readAllStandardError().toStdString();
    writeText(dir / "a.mid", everyKindOfNote());
    qputenv("LOCPATH", QByteArray::fromStdString(dir.string()));
    qputenv("LC_ALL", "de_DE.UTF-8");
    const auto run = runConvert({"--dataset", q(dir / "set"), "--report", q(dir / "report.jsonl"), q(dir / "a.mid")});
    qunsetenv("LOCPATH");
    qunsetenv("LC_ALL");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = csvNotes(dir / "set" / "a" / "notes.csv");  // eleven fields a row
    EXPECT_EQ(rows.at("S00").size(), 5u);
    QJsonParseError error;
    const auto report = QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(dir / "report.jsonl")), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << readBytes(dir / "report.jsonl");
    EXPECT_TRUE(report.object()["seconds"].isDouble());
    EXPECT_NE(run.out.find(" LUFS"), std::string::npos);
    EXPECT_EQ(run.out.find(",0 LUFS"), std::string::npos) << run.out;
    EXPECT_TRUE(loadYaml(dir / "set" / "a" / "metadata.yaml")["integrated_loudness"].isDouble());
}

// What --dataset refuses before anything is built.
TEST(Dataset, BadCommandLinesAreRefusedNamingWhatIsWrong)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "a.mid", everyKindOfNote());
    writeText(dir / "file", "not a folder");
    const QString midi = q(dir / "a.mid");
    const struct {
        QStringList arguments;
        std::string message;
    } cases[] = {
        {{"--dataset", q(dir / "set")}, "--dataset " + (dir / "set").string() + ": no MIDI files given"},
        {{"--dataset", q(dir / "set"), "-o", q(dir / "x.flac"), midi}, "--dataset takes no -o"},
        {{"--dataset", q(dir / "file"), midi}, "is a file, not a folder"},
        {{"--dataset", q(dir / "set"), "--codec", "aiff", midi}, "--codec: \"aiff\" is no codec"},
        {{"--codec", "wav", "-o", q(dir / "x.flac"), midi}, "--codec is for --dataset"},
        {{"--dataset", q(dir / "set"), "--rate", "44101", midi}, "at 44101 Hz no MIDI file counts in whole frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto run = runConvert(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "set"));
}

// --codec gives the mix and the stems another codec, named by it.
TEST(Dataset, TheCodecNamesTheMixAndTheStems)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "a.mid", everyKindOfNote());
    const auto run = runConvert({"--dataset", q(dir / "set"), "--codec", "wav", "--rate", "48000", q(dir / "a.mid")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path track = dir / "set" / "a";
    const Decoded mix = codec::test::decodeFile(track / "mix.wav", WaveFormat::Encoding::Pcm);
    EXPECT_EQ(mix.rate, 48000u);
    EXPECT_EQ(codec::test::decodeFile(track / "stems" / "S02.wav", WaveFormat::Encoding::Pcm).frames(), mix.frames());
    const QJsonObject meta = loadYaml(track / "metadata.yaml");
    EXPECT_EQ(meta["mix_file"].toString(), "mix.wav");
    EXPECT_EQ(meta["settings"].toObject()["codec"].toString(), "wav");
    EXPECT_EQ(meta["stems"].toObject()["S02"].toObject()["audio_file"].toString(), "stems/S02.wav");
}

}
}
