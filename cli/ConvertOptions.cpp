#include "cli/ConvertOptions.h"

#include "cli/Duration.h"
#include "platform/codec/OutputFormats.h"

#include <QCommandLineParser>

#include <thread>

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
const QCommandLineOption kSkipExisting(QStringLiteral("skip-existing"));
const QCommandLineOption kReport("report", "", "FILE");
const QCommandLineOption kMaxLength("max-length", "", "DURATION");
const QCommandLineOption kDryRun(QStringLiteral("dry-run"));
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

}

std::string helpText()
{
    const auto formats = codec::kOutputFormats.size();
    std::string text =
        "Usage: velmora-convert [options] -o TARGET.mp3 SOURCE.mid...\n"
        "       velmora-convert [options] --list LIST\n"
        "\n"
        "Converts MIDI files to MP3 files through the built-in synthesizer, as fast\n"
        "as the machine allows. With -o all SOURCE files are joined, in order, into\n"
        "TARGET. A LIST holds lines \"source -> target\" as the window's conversion\n"
        "list shows them; consecutive lines with the same target are joined into it,\n"
        "blank lines and lines starting with # are ignored. Relative paths in a LIST\n"
        "are taken relative to the folder of the LIST file; on the command line,\n"
        "relative to the current folder. --list - reads the list from standard input\n"
        "(relative paths then relative to the current folder).\n"
        "\n"
        "Options:\n"
        "  -f, --format N     output format, 1 to " + std::to_string(formats) + " (default 1):\n";
    for (std::size_t i = 0; i < formats; ++i)
        text += "                       " + std::to_string(i + 1) + "  " + codec::kOutputFormats[i].caption + "\n";
    text +=
        "  -j, --jobs N       targets converted at once (default: the number of cores)\n"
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
        "  -q, --quiet        print only failures\n"
        "  -h, --help         this text\n"
        "      --version      the program's version\n"
        "\n"
        "Prints one line per target written: its path, length, integrated loudness\n"
        "and true peak, tab-separated, then any warning. Failures go to standard\n"
        "error and the other targets are still converted. Exit status: 0 when every\n"
        "target was written (or skipped as complete), 1 when any failed, 2 for a\n"
        "bad command line.\n";
    return text;
}

ParsedOptions parseOptions(const QStringList& arguments)
{
    ParsedOptions parsed;
    ConvertOptions& o = parsed.options;
    o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({kFormat, kJobs, kOutput, kList, kSoundFont, kLevel, kLoudness, kShard,
                       kSkipExisting, kReport, kMaxLength, kDryRun, kQuiet, kHelp, kVersion});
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
        for (const auto& source : positional)
            o.sources.push_back(source.toStdString());
    } else {
        return fail("nothing to convert: give -o TARGET.mp3 SOURCE.mid... or --list LIST");
    }
    return parsed;
}

}
