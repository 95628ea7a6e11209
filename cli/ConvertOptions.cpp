#include "cli/ConvertOptions.h"

#include "cli/Duration.h"
#include "codec/OutputFormats.h"
#include "codec/TargetFormat.h"

#include <QCommandLineParser>

#include <cmath>
#include <utility>

namespace velmora::cli {

namespace {

const QCommandLineOption kFormat({"f", "format"}, "", "N");
const QCommandLineOption kJobs({"j", "jobs"}, "", "N");
const QCommandLineOption kOutput({"o", "output"}, "", "TARGET");
const QCommandLineOption kList("list", "", "LIST");
const QCommandLineOption kSoundFont("soundfont", "", "FILE");
const QCommandLineOption kLevel("level", "", "N");
const QCommandLineOption kLoudness("loudness", "", "LUFS");
const QCommandLineOption kShard("shard", "", "K/N");
const QCommandLineOption kRate("rate", "", "HZ");
const QCommandLineOption kChannels("channels", "", "1|2");
const QCommandLineOption kBits("bits", "", "16|24");
const QCommandLineOption kStems(QStringLiteral("stems"));
const QCommandLineOption kSkipExisting(QStringLiteral("skip-existing"));
const QCommandLineOption kReport("report", "", "FILE");
const QCommandLineOption kMaxLength("max-length", "", "DURATION");
const QCommandLineOption kDryRun(QStringLiteral("dry-run"));
const QCommandLineOption kLoops("loops", "", "N");
const QCommandLineOption kFade("fade", "", "SECONDS");
const QCommandLineOption kTranspose("transpose", "", "SEMITONES");
const QCommandLineOption kTempo("tempo", "", "FACTOR");
const QCommandLineOption kReverb("reverb", "", "LEVEL");
const QCommandLineOption kChorus("chorus", "", "LEVEL");
const QCommandLineOption kDry(QStringLiteral("dry"));
const QCommandLineOption kTrimStart(QStringLiteral("trim-start"));
const QCommandLineOption kQuiet(QStringList{"q", "quiet"});
const QCommandLineOption kHelp(QStringList{"h", "help"});
const QCommandLineOption kVersion(QStringLiteral("version"));

// A whole decimal integer in [low, high], or nothing.
std::optional<int> integerIn(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string quoted(const QString& text)
{
    return "\"" + text.toStdString() + "\"";
}

// A finite decimal number in [low, high], or nothing.
std::optional<double> numberIn(const QString& text, double low, double high)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !(value >= low && value <= high))
        return std::nullopt;
    return value;
}

// "off" (0) or a level 0 to 1, or nothing.
std::optional<double> effectLevel(const QString& text)
{
    if (text.trimmed() == QLatin1String("off"))
        return 0.0;
    return numberIn(text, 0.0, 1.0);
}

}

std::string helpText()
{
    const auto formats = codec::kOutputFormats.size();
    std::string text =
        "Usage: velmora-convert [options] -o TARGET SOURCE.mid...\n"
        "       velmora-convert [options] --list LIST\n"
        "\n"
        "Converts MIDI files to audio files through the built-in synthesizer, as fast\n"
        "as the machine allows. A target's extension picks its codec: .mp3 (MP3),\n"
        ".flac (FLAC), .wav (PCM), .opus (Ogg Opus, always 48 kHz) or .ogg (Ogg\n"
        "Vorbis); the format gives the rate, the channels and the bit rate. With -o\n"
        "all SOURCE files are joined, in order, into TARGET. A LIST holds lines\n"
        "\"source -> target\" as the window's conversion list shows them; consecutive\n"
        "lines with the same target are joined into it, blank lines and lines\n"
        "starting with # are ignored. Relative paths in a LIST\n"
        "are taken relative to the folder of the LIST file; on the command line,\n"
        "relative to the current folder. --list - reads the list from standard input\n"
        "(relative paths then relative to the current folder).\n"
        "\n"
        "Options:\n"
        "  -f, --format N     output format, 1 to " + std::to_string(formats) + " (default 1):\n";
    for (std::size_t i = 0; i < formats; ++i)
        text += "                       " + std::to_string(i + 1) + "  " + codec::kOutputFormats[i].caption + "\n";
    text +=
        "      --rate HZ      sample rate of every target, 8000 to 192000 (not Opus)\n"
        "      --channels N   1 (mono) or 2 (stereo) for every target\n"
        "      --bits N       16 or 24 bits per sample in FLAC and WAV targets\n"
        "                     (default 16)\n"
        "      --stems        also write, beside each target, a folder TARGET.stems\n"
        "                     with one file per MIDI channel that plays notes, in the\n"
        "                     target's codec, named by the channel and its first\n"
        "                     instrument (10-drums.flac, 01-acoustic-grand-piano.flac);\n"
        "                     they add up to the target\n"
        "  -j, --jobs N       targets converted at once (default: the CPUs this process\n"
        "                     may use, by its affinity and its control group's quota:\n"
        "                     here " + std::to_string(base::usableCores()) + ")\n"
        "      --soundfont FILE  the General MIDI SoundFont (default: the one\n"
        "                     VELMORA_SOUNDFONT names, else the system's)\n"
        "      --loudness LUFS   integrated loudness of every target, -70 to 0\n"
        "                     (default -16; true peak at most -1 dBTP)\n"
        "      --loudness off    no normalisation: --level sets the loudness\n"
        "      --level N      the window's Record Volume, 0 to 255 (default " + std::to_string(render::kStartLevel) + ");\n"
        "                     applies with --loudness off\n"
        "      --shard K/N    convert only slice K of N of the targets; a target's\n"
        "                     slice follows from its name as the list writes it, so\n"
        "                     N runs with K = 1..N convert every target exactly once\n"
        "      --skip-existing  leave targets that already exist alone (targets are\n"
        "                     written under a temporary name and renamed once whole,\n"
        "                     so an existing target is complete)\n"
        "      --max-length DURATION  refuse songs longer than DURATION (90s, 20m,\n"
        "                     1h30m, 1:30:00) before anything is rendered\n"
        "      --report FILE  write a JSON Lines record of every target (written,\n"
        "                     skipped or failed) to FILE as targets finish; - for\n"
        "                     standard output\n"
        "      --dry-run      convert nothing: write the report of what would be\n"
        "                     converted, with each target's length from its songs\n"
        "                     (as --loops, --tempo and --trim-start make it)\n"
        "  -q, --quiet        print only failures\n"
        "  -h, --help         this text\n"
        "      --version      the program's version\n"
        "\n"
        "Music:\n"
        "      --loops N      play each song's loop section N times in all (1 to 100),\n"
        "                     then fade out while it goes on looping; the loop is\n"
        "                     marked by controller 111 (looped to from the song's\n"
        "                     end) or by markers loopStart and loopEnd. A song with\n"
        "                     neither plays once, with a warning\n"
        "      --fade SECONDS the fade-out after the loops, 0 to 60 (default 8); the\n"
        "                     song ends with it, without a tail\n"
        "      --transpose SEMITONES  shift every note but the drums (channel 10),\n"
        "                     -24 to 24\n"
        "      --tempo FACTOR play FACTOR times as fast, 0.25 to 4 (2: half the length)\n"
        "      --trim-start   leave out the silence before each song's first note\n"
        "      --reverb LEVEL the synthesizer's reverb, off or 0 to 1: how loud it\n"
        "                     comes back as a share of the usual (1, the default)\n"
        "                     over what the SoundFont and the song send to it\n"
        "      --chorus LEVEL the chorus, the same way\n"
        "      --dry          no reverb and no chorus (--reverb off --chorus off)\n"
        "\n"
        "Prints one line per target written: its path, length, integrated loudness\n"
        "and true peak, tab-separated, then any warning. Failures go to standard\n"
        "error and the other targets are still converted.\n"
        "\n"
        "Exit status:\n"
        "  0    every target was written (or skipped as complete)\n"
        "  1    a target failed, the list has faults, or the report cannot be written\n"
        "  2    a bad command line: an option not understood, a list or SoundFont\n"
        "       (--soundfont, VELMORA_SOUNDFONT) missing or not loadable; nothing\n"
        "       is converted\n"
        "  128+N  ended by signal N, as the shell reports it: 130 after Ctrl-C,\n"
        "       143 after SIGTERM, 137 after SIGKILL; the targets written stay and\n"
        "       those not yet whole are not there (--skip-existing resumes)\n";
    return text;
}

namespace {

// --loops, --fade, --transpose, --tempo, --trim-start, --reverb, --chorus
// and --dry into `o`; the message for the first bad one, else empty.
std::string parseMusic(const QCommandLineParser& parser, ConvertOptions& o)
{
    midi::Arrangement& arrangement = o.arrangement;
    if (parser.isSet(kLoops)) {
        const auto value = integerIn(parser.value(kLoops), midi::kMinLoops, midi::kMaxLoops);
        if (!value)
            return "--loops: " + quoted(parser.value(kLoops)) + " is not a number of loops "
                   + std::to_string(midi::kMinLoops) + " to " + std::to_string(midi::kMaxLoops);
        arrangement.loops = *value;
    }
    if (parser.isSet(kFade)) {
        const double most = static_cast<double>(midi::kMaxFadeUs) / 1e6;
        const auto value = numberIn(parser.value(kFade), 0.0, most);
        if (!value)
            return "--fade: " + quoted(parser.value(kFade)) + " is not a fade of 0 to "
                   + std::to_string(static_cast<int>(most)) + " seconds";
        if (!parser.isSet(kLoops))
            return "--fade: a song fades out only after its loops: give --loops N too";
        arrangement.fadeUs = std::llround(*value * 1e6);
    }
    if (parser.isSet(kTranspose)) {
        const auto value = integerIn(parser.value(kTranspose), -midi::kMaxTranspose, midi::kMaxTranspose);
        if (!value)
            return "--transpose: " + quoted(parser.value(kTranspose)) + " is not a whole number of semitones "
                   + std::to_string(-midi::kMaxTranspose) + " to " + std::to_string(midi::kMaxTranspose);
        arrangement.transpose = *value;
    }
    if (parser.isSet(kTempo)) {
        const auto value = numberIn(parser.value(kTempo), midi::kMinTempo, midi::kMaxTempo);
        if (!value)
            return "--tempo: " + quoted(parser.value(kTempo)) + " is not a tempo factor 0.25 to 4";
        arrangement.tempo = *value;
    }
    arrangement.trimStart = parser.isSet(kTrimStart);

    const std::pair<const QCommandLineOption*, std::optional<double>*> effects[] = {
        {&kReverb, &o.effects.reverb}, {&kChorus, &o.effects.chorus}};
    for (const auto& [option, level] : effects) {
        if (!parser.isSet(*option))
            continue;
        const std::string name = "--" + option->names().front().toStdString();
        if (parser.isSet(kDry))
            return name + " and --dry: --dry turns both effects off, give one or the other";
        *level = effectLevel(parser.value(*option));
        if (!*level)
            return name + ": " + quoted(parser.value(*option)) + " is neither \"off\" nor a level 0 to 1";
    }
    if (parser.isSet(kDry))
        o.effects = {0.0, 0.0};
    return {};
}

}

ParsedOptions parseOptions(const QStringList& arguments)
{
    ParsedOptions parsed;
    ConvertOptions& o = parsed.options;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({kFormat, kRate, kChannels, kBits, kStems, kJobs, kOutput, kList, kSoundFont, kLevel,
                       kLoudness, kShard, kSkipExisting, kReport, kMaxLength, kDryRun, kLoops, kFade, kTranspose,
                       kTempo, kReverb, kChorus, kDry, kTrimStart, kQuiet, kHelp, kVersion});
    const auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText().toStdString());

    o.help = parser.isSet(kHelp);
    o.version = parser.isSet(kVersion);
    if (o.help || o.version)
        return parsed;

    const auto formats = static_cast<int>(codec::kOutputFormats.size());
    if (parser.isSet(kFormat)) {
        const auto value = integerIn(parser.value(kFormat), 1, formats);
        if (!value)
            return fail("--format: " + quoted(parser.value(kFormat)) + " is not a format number 1 to "
                        + std::to_string(formats));
        o.format = *value;
    }
    if (parser.isSet(kRate)) {
        const auto value = integerIn(parser.value(kRate), codec::kMinTargetRate, codec::kMaxTargetRate);
        if (!value)
            return fail("--rate: " + quoted(parser.value(kRate)) + " is not a sample rate "
                        + std::to_string(codec::kMinTargetRate) + " to " + std::to_string(codec::kMaxTargetRate) + " Hz");
        o.overrides.sampleRate = *value;
    }
    if (parser.isSet(kChannels)) {
        const auto value = integerIn(parser.value(kChannels), 1, 2);
        if (!value)
            return fail("--channels: " + quoted(parser.value(kChannels)) + " is not 1 (mono) or 2 (stereo)");
        o.overrides.channels = *value;
    }
    if (parser.isSet(kBits)) {
        const auto value = integerIn(parser.value(kBits), 16, 24);
        if (!value || (*value != 16 && *value != 24))
            return fail("--bits: " + quoted(parser.value(kBits)) + " is not 16 or 24 bits per sample");
        o.overrides.bitsPerSample = *value;
    }
    o.stems = parser.isSet(kStems);
    if (parser.isSet(kJobs)) {
        const auto value = integerIn(parser.value(kJobs), 1, 1024);
        if (!value)
            return fail("--jobs: " + quoted(parser.value(kJobs)) + " is not a number of jobs 1 to 1024");
        o.jobs = *value;
    }
    if (parser.isSet(kLevel)) {
        const auto value = integerIn(parser.value(kLevel), 0, 255);
        if (!value)
            return fail("--level: " + quoted(parser.value(kLevel)) + " is not a level 0 to 255");
        o.level = *value;
    }
    if (parser.isSet(kLoudness)) {
        const QString text = parser.value(kLoudness).trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (text == QLatin1String("off"))
            o.loudnessLufs.reset();
        else if (ok && value >= -70.0 && value <= 0.0)
            o.loudnessLufs = value;
        else
            return fail("--loudness: " + quoted(text) + " is neither \"off\" nor a loudness -70 to 0 LUFS");
    }
    if (parser.isSet(kShard)) {
        const auto shard = convert::parseShard(parser.value(kShard).toStdString());
        if (!shard)
            return fail("--shard: " + quoted(parser.value(kShard))
                        + " is not K/N with whole numbers 1 <= K <= N");
        o.shard = *shard;
    }
    if (parser.isSet(kSoundFont)) {
        o.soundFont = parser.value(kSoundFont).toStdString();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(o.soundFont, ec))
            return fail("--soundfont: " + o.soundFont.string() + ": no such file");
    }
    if (parser.isSet(kMaxLength)) {
        const auto value = parseDuration(parser.value(kMaxLength).toStdString());
        if (!value)
            return fail("--max-length: " + quoted(parser.value(kMaxLength))
                        + " is not a length such as 90s, 20m, 1h30m or 1:30:00");
        o.maxSongUs = *value;
    }
    if (parser.isSet(kReport)) {
        o.report = parser.value(kReport).toStdString();
        if (o.report.empty())
            return fail("--report: the file name is empty");
    }
    if (const std::string error = parseMusic(parser, o); !error.empty())
        return fail(error);
    o.dryRun = parser.isSet(kDryRun);
    o.skipExisting = parser.isSet(kSkipExisting);
    o.quiet = parser.isSet(kQuiet);

    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(kList)) {
        if (parser.isSet(kOutput) || !positional.isEmpty())
            return fail("--list takes no -o and no source files: the list names them");
        o.listFile = parser.value(kList).toStdString();
        std::error_code ec;
        const auto status = std::filesystem::status(o.listFile, ec);
        if (o.listFile == "-") {
            // Standard input: read by the caller.
        } else if (!std::filesystem::exists(status)) {
            return fail("--list: " + o.listFile.string() + ": no such file");
        } else if (std::filesystem::is_directory(status)) {
            return fail("--list: " + o.listFile.string() + ": not a file");
        }
    } else if (parser.isSet(kOutput)) {
        if (positional.isEmpty())
            return fail("-o " + parser.value(kOutput).toStdString() + ": no source MIDI files given");
        o.output = parser.value(kOutput).toStdString();
        if (o.output.empty())
            return fail("-o: the target name is empty");
        if (const std::string fault = codec::extensionFault(o.output); !fault.empty())
            return fail("-o " + o.output + ": " + fault);
        for (const auto& source : positional)
            o.sources.push_back(source.toStdString());
    } else {
        return fail("nothing to convert: give -o TARGET SOURCE.mid... or --list LIST");
    }
    return parsed;
}

}
