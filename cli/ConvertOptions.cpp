/*
 * Turns the command line into ConvertOptions and works out the settings a run converts with.
 * parseOptions() lets Qt split the arguments, runs the table's handler for each option that was
 * set, and then checks that the options together say what to convert; the first error ends the
 * parse. chooseSynth() and conversionSettings() work on the parsed options and fill in defaults
 * that depend on the environment or on --dataset.
 */
#include "cli/ConvertOptions.h"

#include "cli/OptionTable.h"
#include "render/Card.h"
#include "render/Formats.h"

#include <QCommandLineParser>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::cli {

namespace {

// A data set's default format: 44.1 kHz stereo, the rate transcription and
// separation sets are made at.
constexpr int kDatasetFormat = 5;

// The value name tells Qt whether the option takes a value: with an empty one it is a plain flag.
// A zero short name means there is none, and is left out.
QCommandLineOption qtOption(const Option& option)
{
    QStringList names;
    if (option.shortName)
        names << QString(QChar::fromLatin1(option.shortName));
    names << QString::fromStdString(option.name);
    // The descriptions are --help's, which is not Qt's.
    return QCommandLineOption(names, QString(), QString::fromStdString(option.argument));
}

bool given(const QCommandLineParser& parser, const char* name)
{
    return parser.isSet(QString::fromLatin1(name));
}

// A list, or a target and its sources: checked once every option is read,
// since each of these depends on the others.
std::string checkWhatToConvert(const QCommandLineParser& parser, ConvertOptions& o)
{
    const QStringList positional = parser.positionalArguments();
    // This case comes first and always returns, so the checks below can refuse --codec outright
    // and treat --list and -o as alternatives.
    if (given(parser, "dataset")) {
        if (given(parser, "output"))
            return "--dataset takes no -o: each MIDI file gets a track folder of its own, named after it";
        if (given(parser, "list") && !positional.isEmpty())
            return "--dataset: give --list LIST or the MIDI files, not both";
        if (!given(parser, "list") && positional.isEmpty())
            return "--dataset " + o.dataset.string() + ": no MIDI files given: give them, or --list LIST";
        if (given(parser, "list") && o.listFile != "-" && !std::filesystem::is_regular_file(o.listFile))
            return "--list: " + o.listFile.string() + ": no such file";
        for (const auto& source : positional)
            o.sources.push_back(source.toStdString());
        return {};
    }
    if (given(parser, "codec"))
        return "--codec is for --dataset: a target's own extension picks its codec";
    if (given(parser, "list")) {
        if (given(parser, "output") || !positional.isEmpty())
            return "--list takes no -o and no source files: the list names them";
        // With the error code a path that cannot be examined does not throw. What exists and is no
        // directory passes, so a named pipe can serve as the list.
        std::error_code ec;
        const auto status = std::filesystem::status(o.listFile, ec);
        if (o.listFile == "-") {
            // Standard input: read by the caller.
        } else if (!std::filesystem::exists(status)) {
            return "--list: " + o.listFile.string() + ": no such file";
        } else if (std::filesystem::is_directory(status)) {
            return "--list: " + o.listFile.string() + ": not a file";
        }
    } else if (given(parser, "output")) {
        if (positional.isEmpty())
            return "-o " + o.output + ": no source MIDI files given";
        if (o.output.empty())
            return "-o: the target name is empty";
        if (const std::string fault = codec::extensionFault(o.output); !fault.empty())
            return "-o " + o.output + ": " + fault;
        for (const auto& source : positional)
            o.sources.push_back(source.toStdString());
    } else {
        return "nothing to convert: give -o TARGET SOURCE.mid..., --list LIST or --dataset DIR";
    }
    return {};
}

}

ParsedOptions parseOptions(const QStringList& arguments)
{
    ParsedOptions parsed;
    ConvertOptions& o = parsed.options;

    const auto& table = optionTable();
    QCommandLineParser parser;
    // Short options may be run together behind one dash: -ab is read as -a -b, not as a long
    // option called ab.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const auto& option : table)
        parser.addOption(qtOption(option));
    const auto fail = [&](std::string message) {
        // The options filled in so far are returned along with the message, so a caller must look
        // at error before using them.
        parsed.error = std::move(message);
        return parsed;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText().toStdString());

    const auto isSet = [&](const Option& option) { return parser.isSet(QString::fromStdString(option.name)); };
    bool answered = false;
    for (const auto& option : table) {
        // These options run in a pass of their own, ahead of the others, so a bad value elsewhere
        // does not keep them from answering. An option Qt does not know has already failed by
        // then.
        if (option.answersAlone && isSet(option)) {
            option.handler(OptionInput(option, parser), o);
            answered = true;
        }
    }
    // Leaves before the check of what to convert, so an option that answers alone needs no target
    // or source.
    if (answered)
        return parsed;

    // The order is the table's, not that of the command line, so with two bad values the one whose
    // option stands earlier in the table is reported.
    for (const auto& option : table) {
        if (option.answersAlone || !isSet(option))
            continue;
        if (std::string error = option.handler(OptionInput(option, parser), o); !error.empty())
            return fail(std::move(error));
    }
    if (std::string error = checkWhatToConvert(parser, o); !error.empty())
        return fail(std::move(error));
    return parsed;
}

std::string chooseSynth(ConvertOptions& options)
{
    // A synthesizer already chosen wins, and the environment is then not read, so a bad value
    // there does no harm.
    if (options.settings.synth)
        return {};
    try {
        options.settings.synth = engine::synthFromEnvironment().value_or(engine::kDefaultSynth);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

render::ConversionSettings conversionSettings(const ConvertOptions& options)
{
    render::ConversionSettings settings = options.settings;
    // The choice counts from 1 and the array from 0: with nothing given, a dataset's 5 reads
    // element 4 and a plain run's 1 reads element 0. at() throws for a number beyond the table,
    // and for 0 too, since the cast turns -1 into a huge index.
    const int format = options.format.value_or(options.dataset.empty() ? 1 : kDatasetFormat);
    settings.format = codec::kOutputFormats.at(static_cast<std::size_t>(format - 1)).waveFormat();
    // A dataset has stems and notes whatever the options said, and its codec comes from the
    // options, not from a target's extension.
    if (!options.dataset.empty()) {
        settings.trackCodec = options.datasetCodec;
        settings.stems = true;
        settings.notes = true;
    }
    return settings;
}

}
