/*
 * One table holds the converter's command-line options, with their help, roff manual text,
 * completion words and handler. A handler gets an OptionInput, which looks the option up in the Qt
 * parser; it checks the text, stores the result in ConvertOptions and returns an empty string, or
 * returns a refusal that starts with the option's name. Where one option needs or excludes
 * another, given() asks the parser, so the order of the handlers does not matter; --vary instead
 * reads what --soundfont has stored. The table is built on the first call of optionTable(), and
 * findOption() hands out pointers into it.
 */
#include "cli/OptionTable.h"

#include "base/UsableCores.h"
#include "cli/Duration.h"
#include "render/Formats.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace velmora::cli {

// Nothing is read yet: the parser is asked again at each call of value(), values() or given(), so
// it must have parsed the command line before a handler runs.
OptionInput::OptionInput(const Option& option, const QCommandLineParser& parser) : option_(option), parser_(parser)
{ }

QString OptionInput::value() const
{
    // An option given several times yields its last value here: --rate 44100 --rate 48000 reads as
    // 48000. The text is not trimmed, so a handler that allows blanks around a value trims it
    // itself or leaves that to integerIn() and numberIn().
    return parser_.value(QString::fromStdString(option_.name));
}

QStringList OptionInput::values() const
{
    // Every value in the order of the command line, for an option that may be repeated; value()
    // would drop all but the last. The --soundfont handler needs them all.
    return parser_.values(QString::fromStdString(option_.name));
}

std::string OptionInput::quotedValue() const
{
    // Quotes the untrimmed text, so that a refusal shows stray blanks and even an empty value,
    // which appears as a bare pair of quotes.
    return "\"" + value().toStdString() + "\"";
}

bool OptionInput::given(std::string_view name) const
{
    // For a name it does not know, Qt's isSet() merely warns and returns false. A misspelt name in
    // a handler would then look like an option that was not given, and the check built on it would
    // quietly go wrong; the lookup turns that into an exception. The name is the long one without
    // dashes: given("jobs") works, given("j") throws.
    if (!findOption(name))
        throw std::logic_error("no option --" + std::string(name) + " in the table of options");
    // A string_view need not end in a zero byte, so its length is passed along; Qt counts in a
    // signed type, hence the cast.
    return parser_.isSet(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

std::string OptionInput::spelling() const
{
    // The long name is used even when the short one was typed: -j 0 is refused as --jobs: "0" is
    // not a number of jobs 1 to 1024.
    return "--" + option_.name;
}

// Handlers return this text in place of the empty string that means success. The prefix names the
// option and also guarantees that a refusal is not empty, whatever the message.
std::string OptionInput::refusal(const std::string& message) const
{
    return spelling() + ": " + message;
}

namespace {

// A whole decimal integer in [low, high], or nothing.
std::optional<int> integerIn(const QString& text, int low, int high)
{
    bool ok = false;
    // The base is fixed at 10, so "010" is ten and "0x10" is nothing. toInt() also clears ok for
    // empty text, for a fraction such as "4.5" and for a number too large for an int, so none of
    // these ends as a cut-off value.
    const int value = text.trimmed().toInt(&ok, 10);
    // ok has to be tested as well as the range: a failed conversion yields 0, which would pass
    // wherever 0 is allowed, as it is for --level. Both ends belong to the range.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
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

// The gains --stem-gain may draw from.
constexpr double kLowestStemGainDb = -60.0;
// Both limits are themselves allowed gains. The handler's check and its refusal use these
// constants, but the help and the manual text of --stem-gain spell out -60 and 20, so a new limit
// has to be written there too.
constexpr double kHighestStemGainDb = 20.0;

// A whole decimal number 0 to 2^64 - 1, digits only, or nothing.
std::optional<std::uint64_t> parseSeed(const std::string& text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // For an unsigned type from_chars() takes no sign, and it skips no blanks, so "-1", "+1" and "
    // 1" all stop at the first character. The caller trims the text beforehand.
    const auto [at, error] = std::from_chars(text.data(), end, value, 10);
    // Three ways to fail: no digits, a number that does not fit (18446744073709551616 is one too
    // many) and characters left over, as in "12x", where the conversion succeeds but stops before
    // the end. Zero is a valid seed, which is why failure is an empty optional and not a special
    // number.
    if (text.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// "LOW to HIGH", as messages give a range.
// A whole number of decibels as the texts write it: "-16"; in roff, with
// its minus escaped.
std::string decibels(double value, bool roff = false)
{
    // The cast drops any fraction, so this suits whole decibels only: -16.0 gives "-16", but -16.5
    // would give the same.
    const std::string text = std::to_string(static_cast<int>(value));
    // Just the leading minus needs the backslash: -16 becomes "\-16" in roff, while 20 stays "20"
    // in either form.
    return roff && value < 0 ? "\\" + text : text;
}

std::string range(int low, int high)
{
    // Both ends are meant to be included, as integerIn() takes them: range(1, 2) gives "1 to 2". A
    // negative end keeps a plain minus, so the result is for messages and not for roff.
    return std::to_string(low) + " to " + std::to_string(high);
}

// A switch: given, it sets its flag.
template <bool ConvertOptions::*flag>
std::string switchOn(const OptionInput&, ConvertOptions& o)
{
    // The flag is a template argument, so each switch gets a plain function with the signature of
    // a handler and needs no lambda of its own. It reaches members of ConvertOptions itself;
    // switches whose flag lies deeper, such as --stems in settings, have to write out a handler.
    // Nothing here sets a flag back to false.
    o.*flag = true;
    return {};
}

// --reverb and --chorus: "off" (0) or a level 0 to 1, never with --dry.
template <std::optional<double> engine::EffectLevels::*level>
std::string readEffectLevel(const OptionInput& input, ConvertOptions& o)
{
    // Refused even where the values agree, as in --dry --reverb off. Because the two cannot come
    // together, it does not matter whether this handler or the one of --dry runs first: neither
    // can overwrite the other's level.
    if (input.given("dry"))
        return input.spelling() + " and --dry: --dry turns both effects off, give one or the other";
    const QString text = input.value();
    // "off" is stored as the number 0.0, not as an empty optional, since an empty one is what
    // numberIn() returns for text it cannot use. "0.5" gives 0.5; "1.5" and "OFF" give nothing,
    // the comparison with "off" being exact.
    o.settings.effects.*level = text.trimmed() == QLatin1String("off") ? std::optional(0.0) : numberIn(text, 0.0, 1.0);
    // The result went straight into the settings, so after a refusal the level there is empty and
    // whatever it held before is gone. The settings are not to be used once a handler has refused.
    if (!(o.settings.effects.*level))
        return input.refusal(input.quotedValue() + " is neither \"off\" nor a level 0 to 1");
    return {};
}

// The extensions a target may have, without the dot, in the order messages
// list them.
std::vector<std::string> targetExtensions()
{
    using Encoding = codec::WaveFormat::Encoding;
    std::vector<std::string> extensions;
    // extensionFor() puts the dot in front, which substr(1) takes off, as in ".mp3" to "mp3". The
    // list serves two completions, the file endings for --output and the words for --codec, so an
    // encoding added here shows up in both.
    for (const auto encoding : {Encoding::Mp3, Encoding::Flac, Encoding::Pcm, Encoding::Opus, Encoding::Vorbis})
        extensions.push_back(codec::extensionFor(encoding).substr(1));
    return extensions;
}

std::vector<std::string> formatNumbers()
{
    std::vector<std::string> numbers;
    // Counts from 1 because --format does: the first entry of kOutputFormats is format 1 and the
    // last has the number size(). The completion therefore grows with the list of formats.
    for (std::size_t i = 1; i <= codec::kOutputFormats.size(); ++i)
        numbers.push_back(std::to_string(i));
    return numbers;
}

std::string formatHelp()
{
    // The line break inside the text is part of the layout of the help, where a continued line
    // starts after a newline, as in the other help texts of the table.
    std::string text =
        "output format, 1 to " + std::to_string(codec::kOutputFormats.size()) + " (default 1; 5 with\n--dataset):";
    // The printed number is the index plus one, the same number that --format takes, so the entry
    // at index 0 is listed as 1. Changing the order of kOutputFormats changes what the numbers of
    // existing command lines mean.
    for (std::size_t i = 0; i < codec::kOutputFormats.size(); ++i)
        text += "\n  " + std::to_string(i + 1) + "  " + codec::kOutputFormats[i].caption;
    return text;
}

// Some texts are put together while the table is built: the formats, the default loudness and
// level, and the number of usable cores. That last one belongs to the machine the program runs on,
// so it stands in the help of --jobs alone; the manual is made when the program is built and
// refers to --help for it.
std::vector<Option> makeTable()
{
    using Kind = Completion::Kind;
    // The manual page lists the options in this order. Designated initializers have to follow the
    // order in which Option declares its fields; fields left out keep their defaults, so a switch
    // simply has no .argument. The .manual texts are roff in raw strings, where a backslash stands
    // for itself, and a number joined to them with + needs its minus escaped separately, as
    // decibels() does on request.
    return {
        {
            .name = "output",
            .shortName = 'o',
            .argument = "TARGET",
            .help = "the audio file all SOURCE files are joined into, in order",
            .manual = R"roff(Join all
.I SOURCE
files, in order, into the target
.IR TARGET ,
whose extension picks its codec.)roff",
            .completion = {Kind::Files, targetExtensions()},
            // Checked with the sources, once every option is read.
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                o.output = input.value().toStdString();
                return {};
            },
        },
        {
            .name = "list",
            .argument = "LIST",
            .help = "convert the lines of LIST; - for standard input",
            .manual = R"roff(Convert the lines of the file
.I LIST
(see DESCRIPTION);
.B \-\-list \-
reads them from standard input.)roff",
            .completion = {Kind::FilesOrStandard, {}},
            // Checked against -o and the sources, once every option is read.
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                o.listFile = input.value().toStdString();
                return {};
            },
        },
        {
            .name = "dataset",
            .argument = "DIR",
            .help = "build a data set in DIR from the MIDI files given or\n"
                    "listed (--list: one file a line): a folder per file,\n"
                    "named after it, with mix.flac, stems/S00.flac..., the\n"
                    "stems' MIDI/S00.mid..., all_src.mid, notes.csv and\n"
                    "metadata.yaml; the same bytes on every run",
            .manual = R"roff(Build a data set in the folder
.I DIR
from the MIDI files on the command line, or those of
.B \-\-list
(one a line; a line
.RI \(lq SOURCE " \-> " NAME \(rq
names its track).
Each file gets a track folder named after it (made unique with \-2, \-3.\|.\|.\&
in the list's order), holding the mix
.RI ( mix.flac ),
one stem per MIDI channel that plays
.RI ( stems/S00.flac .\|.\|.),
each stem's MIDI as it sounds
.RI ( MIDI/S00.mid ,
one tick a frame),
.IR all_src.mid ,
.I notes.csv
and
.IR metadata.yaml .
A track folder is built under a hidden name and renamed into place whole.
The same inputs and options give the same bytes at any
.B \-j
and in any shard; with
.B \-\-synth velmora
every note is at its exact frame.
The default format is 44.1 kHz stereo.)roff",
            .completion = {Kind::Files, {}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                o.dataset = input.value().toStdString();
                // An empty argument is a value to the parser, as in --dataset "", and would
                // otherwise be stored as an empty path, which names no folder.
                if (o.dataset.empty())
                    return input.refusal("the folder's name is empty");
                std::error_code ec;
                // A folder that exists is accepted, and so is a name that does not exist yet; only
                // something there that is not a folder is refused. The error_code overloads keep a
                // path that cannot be examined from throwing: exists() then returns false and the
                // name passes this check.
                if (std::filesystem::exists(o.dataset, ec) && !std::filesystem::is_directory(o.dataset, ec))
                    return input.refusal(o.dataset.string() + " is a file, not a folder");
                return {};
            },
        },
        {
            .name = "codec",
            .argument = "NAME",
            .help = "the codec of a data set's mix and stems: flac (the\n"
                    "default), wav, mp3, opus or ogg",
            .manual = R"roff(The codec of a data set's mix and stems, with
.BR \-\-dataset :
.B flac
(the default),
.BR wav ,
.BR mp3 ,
.B opus
or
.BR ogg .)roff",
            .completion = {Kind::Words, targetExtensions()},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // Lowered before the lookup, so "FLAC" and "flac" choose the same codec; the
                // refusal below still quotes the text as it was typed.
                const std::string name = input.value().trimmed().toLower().toStdString();
                // The lookup works on the extension of a file name, so a made-up name is put in
                // front: "flac" is looked up as "x.flac". That keeps one mapping from names to
                // encodings for targets and data sets alike.
                const auto encoding = codec::encodingForExtension("x." + name);
                // The empty name needs its own test because it would be looked up as "x.", a name
                // with nothing after the dot.
                if (!encoding || name.empty())
                    return input.refusal(input.quotedValue() + " is no codec: flac, wav, mp3, opus or ogg");
                o.datasetCodec = *encoding;
                return {};
            },
        },
        {
            .name = "format",
            .shortName = 'f',
            .argument = "N",
            .help = formatHelp(),
            .manual = R"roff(The output format, 1 to the number of formats
.B \-\-help
lists (default 1; 5 with
.BR \-\-dataset ): four small formats, 56 or 32 kbps at 24 or 16 kHz, then
128 kbps 44.1 kHz stereo and 192 kbps 48 kHz stereo.)roff",
            .completion = {Kind::Words, formatNumbers()},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The upper limit comes from the list of formats, so the check and its message
                // follow when a format is added. integerIn() compares in int, hence the cast from
                // the unsigned size.
                const auto formats = static_cast<int>(codec::kOutputFormats.size());
                const auto value = integerIn(input.value(), 1, formats);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a format number " + range(1, formats));
                // Stored as typed, counting from 1, and not as an index into kOutputFormats;
                // whoever looks the format up has to subtract one.
                o.format = *value;
                return {};
            },
        },
        {
            .name = "rate",
            .argument = "HZ",
            .help = "sample rate of every target, 8000 to 192000 (not Opus)",
            .manual = "The sample rate of every target, 8000 to 192000 (Opus stays at 48000).",
            .completion = {Kind::Words, {"22050", "24000", "32000", "44100", "48000", "96000", "192000"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The same two constants bound the check and fill the message, so these cannot
                // disagree. The help and the manual text write 8000 and 192000 out and have to be
                // changed by hand.
                const auto value = integerIn(input.value(), codec::kMinTargetRate, codec::kMaxTargetRate);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a sample rate "
                                         + range(codec::kMinTargetRate, codec::kMaxTargetRate) + " Hz");
                // Goes into the overrides and leaves the chosen format number alone, so --format
                // and --rate can be given together in any order. --channels and --bits work the
                // same way.
                o.settings.overrides.sampleRate = *value;
                return {};
            },
        },
        {
            .name = "channels",
            .argument = "N",
            .help = "1 (mono) or 2 (stereo) for every target",
            .manual = "1 (mono) or 2 (stereo) for every target.",
            .completion = {Kind::Words, {"1", "2"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                const auto value = integerIn(input.value(), 1, 2);
                // The range 1 to 2 holds just the two allowed values, so no further test is needed
                // here, unlike for --bits.
                if (!value)
                    return input.refusal(input.quotedValue() + " is not 1 (mono) or 2 (stereo)");
                o.settings.overrides.channels = *value;
                return {};
            },
        },
        {
            .name = "bits",
            .argument = "N",
            .help = "16 or 24 bits per sample in FLAC and WAV targets\n"
                    "(default 16)",
            .manual = "16 (the default) or 24 bits per sample in FLAC and WAV targets.",
            .completion = {Kind::Words, {"16", "24"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                const auto value = integerIn(input.value(), 16, 24);
                // The range alone would let 17 to 23 through; "20" passes integerIn() and is
                // stopped by the second test. The optional is tested first because reading an
                // empty one is undefined.
                if (!value || (*value != 16 && *value != 24))
                    return input.refusal(input.quotedValue() + " is not 16 or 24 bits per sample");
                o.settings.overrides.bitsPerSample = *value;
                return {};
            },
        },
        {
            .name = "stems",
            .help = "also write, beside each target, a folder TARGET.stems\n"
                    "with one file per MIDI channel that plays notes, in the\n"
                    "target's codec, named by the channel and its first\n"
                    "instrument (10-drums.flac, 01-acoustic-grand-piano.flac);\n"
                    "they add up to the target",
            .manual = R"roff(Also write, beside each target, a folder
.IB TARGET .stems
with one file per MIDI channel that plays notes, in the target's codec,
named by the channel and its first instrument
.RI ( 01\-acoustic\-grand\-piano.flac ,
.IR 10\-drums.flac ).
They are rendered in the same pass, are as long as the target, and add up
to it at every setting: they get its gain and, frame by frame, its
limiting.)roff",
            .handler = [](const OptionInput&, ConvertOptions& o) -> std::string {
                // switchOn() takes a bool of ConvertOptions itself, and this flag lies one level
                // down in settings, so the handler is written out. --notes and --trim-start do so
                // for the same reason.
                o.settings.stems = true;
                return {};
            },
        },
        {
            .name = "notes",
            .help = "also write, beside each target, TARGET.notes.csv: one row\n"
                    "per note as it sounds in the target (stem, channel,\n"
                    "program, bank, is_drum, pitch, velocity, onset and\n"
                    "release in seconds and in frames), after loops, tempo,\n"
                    "trim and joins",
            .manual = R"roff(Also write, beside each target,
.IB TARGET .notes.csv
with one row per note as it sounds in the target:
.BR stem ,
.BR channel ,
.BR program ,
.BR bank ,
.BR is_drum ,
.BR pitch ,
.BR velocity ,
.BR onset_s ,
.BR offset_s ,
.BR onset_frame ,
.BR offset_frame .
Times are in the target, after loops, tempo, trim and joins; the onset is
the frame at which the note is sent to the synthesizer, the offset its
release (a pedal that holds it included), or where the song ends or was
cut. With
.BR \-\-stems ,
the stem column names the note's stem file; without, the target's file.
The file is in place before its target.)roff",
            .handler = [](const OptionInput&, ConvertOptions& o) -> std::string {
                o.settings.notes = true;
                return {};
            },
        },
        {
            .name = "jobs",
            .shortName = 'j',
            .argument = "N",
            .help = "targets converted at once (default: the CPUs this process\n"
                    "may use, by its affinity and its control group's quota:\n"
                    "here "
                + std::to_string(base::usableCores()) + ")",
            .manual = R"roff(How many targets are converted at once (default: the CPUs the process
may use: those of its affinity mask, as
.BR taskset (1)
sets it, held under its control group's CPU quota, rounded up;
.B \-\-help
says how many).
With more than one, the largest targets start first.)roff",
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The lower limit 1 refuses "0", so zero is no way of asking for the default;
                // leaving the option out is. The upper limit stands in the message as text and has
                // to be changed along with the number.
                const auto value = integerIn(input.value(), 1, 1024);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a number of jobs 1 to 1024");
                o.jobs = *value;
                return {};
            },
        },
        {
            .name = "soundfont",
            .argument = "FILE",
            .help = "the General MIDI SoundFont (default: the one\n"
                    "VELMORA_SOUNDFONT names, else the system's); given\n"
                    "more than once, --seed chooses one per target (or per\n"
                    "stem, with --vary stem)",
            .manual = R"roff(The General MIDI SoundFont (SF2 or SF3) to play with.
Given more than once, each target plays from one of them, chosen from
.B \-\-seed
and the bytes of its MIDI files (each stem from its own, with
.BR "\-\-vary stem" );
several SoundFonts without
.B \-\-seed
are refused.)roff",
            .completion = {Kind::Files, {"sf2", "sf3"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                std::vector<std::filesystem::path> files;
                // All files are checked before any setting is touched, so one bad name among
                // several refuses the option as a whole and is the name the message shows.
                for (const QString& value : input.values()) {
                    files.emplace_back(value.toStdString());
                    std::error_code ec;
                    // Follows symbolic links, so a link to a SoundFont passes, while a folder does
                    // not. An error while looking, such as a folder that may not be entered,
                    // counts as no file and gives the same message instead of an exception.
                    if (!std::filesystem::is_regular_file(files.back(), ec))
                        return input.refusal(files.back().string() + ": no such file");
                }
                // front() needs at least one value, so this handler may run only when --soundfont
                // was given. The first file is set as the SoundFont even when several follow, and
                // it has to be copied here, before the list is moved away below.
                o.settings.soundFont = files.front();
                // A single file leaves the augmentation untouched and needs no seed, as there is
                // nothing to choose.
                if (files.size() == 1)
                    return {};
                // Asks the parser and not the stored seed, because the entry of --seed comes later
                // in the table and its handler may not have run yet.
                if (!input.given("seed"))
                    return input.refusal("several SoundFonts to choose among: give --seed N to choose with");
                o.settings.augmentation.soundFonts = std::move(files);
                return {};
            },
        },
        {
            .name = "seed",
            .argument = "N",
            .help = "the seed, 0 to 2^64-1, that chooses each target's\n"
                    "SoundFont among several and each stem's --stem-gain;\n"
                    "the same seed and music give the same choices and the\n"
                    "same bytes on every machine",
            .manual = R"roff(The seed (a whole number 0 to 18446744073709551615) that chooses each
target's SoundFont among several
.B \-\-soundfont
files and each stem's gain
.RB ( \-\-stem\-gain ).
The choice follows from the seed and the bytes of the target's MIDI files
alone, not their names or places: a list that is sharded, reordered or
moved to another machine gives every target the same choices, and the same
seed the same audio. The report records the seed and every choice.)roff",
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // parseSeed() takes digits and nothing else, so blanks around the number are
                // removed here. " 42 " is accepted, "4 2" is not.
                const auto seed = parseSeed(input.value().trimmed().toStdString());
                // Tests whether there is a number, not what it is, so --seed 0 counts as a seed
                // like any other. The limit in the message is computed from the type that
                // parseSeed() fills.
                if (!seed)
                    return input.refusal(input.quotedValue() + " is not a whole number 0 to "
                                         + std::to_string(std::numeric_limits<std::uint64_t>::max()));
                o.settings.augmentation.seed = *seed;
                return {};
            },
        },
        {
            .name = "vary",
            .argument = "WHAT",
            .help = "what gets a SoundFont of its own among several:\n"
                    "track (the default: the whole target) or stem (each\n"
                    "MIDI channel)",
            .manual = R"roff(What gets a SoundFont of its own among several
.B \-\-soundfont
files:
.B track
(the default: the whole target) or
.B stem
(each MIDI channel, in the target and in its stem alike).)roff",
            .completion = {Kind::Words, {"track", "stem"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                const QString text = input.value().trimmed();
                // The words are compared exactly apart from blanks around them: "Stem" is refused,
                // unlike a codec's name, which is lowered first.
                if (text == QLatin1String("track"))
                    o.settings.augmentation.vary = render::Vary::Track;
                else if (text == QLatin1String("stem"))
                    o.settings.augmentation.vary = render::Vary::Stem;
                else
                    return input.refusal(input.quotedValue() + " is neither \"track\" nor \"stem\"");
                // Reads the settings and not the parser, since giving --soundfont once is not
                // enough and given() cannot tell once from twice. It therefore relies on the
                // handler of --soundfont having stored its list already; that entry stands earlier
                // in the table and has to stay there if handlers run in table order.
                if (!o.settings.augmentation.choosesSoundFonts())
                    return input.refusal("nothing to vary: give --soundfont more than once");
                return {};
            },
        },
        {
            .name = "stem-gain",
            .argument = "MIN:MAX",
            .help = "a gain per MIDI channel, drawn by --seed\n"
                    "from MIN to MAX dB (-60 to 20), in the target and in\n"
                    "its stem alike, before the target's loudness is set",
            .manual = R"roff(Give each MIDI channel a gain from
.I MIN
to
.I MAX
dB (\-60 to 20,
.I MIN
not above
.IR MAX ),
drawn from
.B \-\-seed
and the target's music, to the hundredth of a dB. The gain applies to the
channel before the mix, so the target stays the sum of its stems; the
target's loudness (or level) is set afterwards.)roff",
            .completion = {Kind::Words, {"-6:0", "-6:6", "-12:0"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                const QString text = input.value().trimmed();
                // "-6:0" splits into "-6" and "0". Text without a colon gives one part and "1:2:3"
                // gives three, so the count has to be known before parts[1] is touched.
                const auto parts = text.split(QLatin1Char(':'));
                // The size is tested inside each expression because both limits are worked out
                // before the form is checked; without it, "-6" would read past the end of the list
                // for the second.
                const auto low =
                    parts.size() == 2 ? numberIn(parts[0], kLowestStemGainDb, kHighestStemGainDb) : std::nullopt;
                const auto high =
                    parts.size() == 2 ? numberIn(parts[1], kLowestStemGainDb, kHighestStemGainDb) : std::nullopt;
                // The form is judged before the numbers, so that the message fits the mistake:
                // "-6" and "-6:" are told what MIN:MAX looks like, while "-6:x" and "-61:0" have
                // the right form and reach the next message about the allowed range.
                if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty())
                    return input.refusal(input.quotedValue() + " is not MIN:MAX in dB, such as -6:0");
                if (!low || !high)
                    return input.refusal(input.quotedValue() + ": each gain must be a number from "
                                         + decibels(kLowestStemGainDb) + " to " + decibels(kHighestStemGainDb) + " dB");
                // Equal ends are allowed: "-3:-3" leaves a single gain for every channel. "0:-6"
                // has both numbers in range but the wrong way round and is refused here, so the
                // stored range has its low end first.
                if (*low > *high)
                    return input.refusal(input.quotedValue() + ": MIN is above MAX");
                // Comes after the checks of the value, so a malformed range is reported before a
                // missing seed. given() makes it independent of whether the seed has been read
                // yet.
                if (!input.given("seed"))
                    return input.refusal("the gains are drawn with a seed: give --seed N too");
                o.settings.augmentation.stemGainDb = render::GainRange{*low, *high};
                return {};
            },
        },
        {
            .name = "synth",
            .argument = "ENGINE",
            .help = "the synthesizer: fluidsynth or velmora, our own\n"
                    "(default: the one VELMORA_SYNTH names, else fluidsynth)",
            .manual = R"roff(The synthesizer that renders:
.B fluidsynth
(FluidSynth, the default) or
.B velmora
(Velmora's own, which places every event at its exact frame).
Without this option, the one the environment variable
.B VELMORA_SYNTH
names.
FluidSynth is the library
.I libfluidsynth.so.3
(Debian's package libfluidsynth3), loaded only when it is chosen: where it
is not installed, choosing it stops the converter before any target with
exit status 2, saying so; Velmora's own needs no FluidSynth.)roff",
            .completion = {Kind::Words, {"fluidsynth", "velmora"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                o.settings.synth = engine::synthKindNamed(input.value().trimmed().toStdString());
                // The answer of the lookup was stored directly, so an unknown name leaves the
                // setting empty. Empty is also what an option not given would look like, which is
                // why it must end in a refusal here and not go on to a default.
                if (!o.settings.synth)
                    return input.refusal(input.quotedValue() + " is no synthesizer: fluidsynth or velmora");
                return {};
            },
        },
        {
            .name = "loudness",
            .argument = "LUFS",
            .help = "integrated loudness of every target, -70 to 0\n"
                    "(default "
                + decibels(render::kDefaultLoudnessLufs) + "; true peak at most "
                + decibels(render::kTruePeakCeilingDbtp) + " dBTP)",
            .manual = R"roff(The integrated loudness of every target, \-70 to 0 (default )roff"
                + decibels(render::kDefaultLoudnessLufs, true) + ").",
            .completion = {Kind::Words, {"off", decibels(render::kDefaultLoudnessLufs), "-14", "-23"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                const QString text = input.value().trimmed();
                bool ok = false;
                // Converted before the word is tested, which is harmless: for "off" ok becomes
                // false and the value 0 is not used, because the branch for "off" comes first.
                const double value = text.toDouble(&ok);
                // "off" empties the optional, which means no normalisation, whereas "0" stores a
                // loudness of 0 LUFS; the two must not be confused. A "nan" fails both comparisons
                // and is refused, and so is "-70.5", while -70 and 0 themselves are accepted.
                if (text == QLatin1String("off"))
                    o.settings.loudnessLufs.reset();
                else if (ok && value >= -70.0 && value <= 0.0)
                    o.settings.loudnessLufs = value;
                else
                    return input.refusal("\"" + text.toStdString()
                                         + "\" is neither \"off\" nor a loudness -70 to 0 LUFS");
                return {};
            },
            .namedValues = {{
                .value = "off",
                .help = "no normalisation: --level sets the loudness",
                .manual = R"roff(No normalisation:
.B \-\-level
sets the loudness, and the true peak still stays at most \\-1 dBTP.)roff",
            }},
        },
        {
            .name = "level",
            .argument = "N",
            .help = "the window's Record Volume, 0 to 255 (default " + std::to_string(render::kStartLevel)
                + ");\n"
                  "applies with --loudness off",
            .manual = "The synthesizer's output level, 0 to 255 (default " + std::to_string(render::kStartLevel)
                + R"roff(), as the window's
Record Volume; applies with
.BR "\-\-loudness off" .)roff",
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // Accepted with or without --loudness off. The level is stored either way, and no
                // check here ties the two options together.
                const auto value = integerIn(input.value(), 0, 255);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a level 0 to 255");
                o.settings.level = *value;
                return {};
            },
        },
        {
            .name = "shard",
            .argument = "K/N",
            .help = "convert only slice K of N of the targets; a target's\n"
                    "slice follows from its name as the list writes it, so\n"
                    "N runs with K = 1..N convert every target exactly once",
            .manual = R"roff(Convert only slice
.I K
of
.I N
of the targets.
A target's slice follows from its name as the list writes it, so
.I N
runs with
.I K
= 1 .\|.\|.\&
.I N
convert every target exactly once, on any number of machines.)roff",
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // Both numbers are judged together by parseShard(), which gets the text untrimmed;
                // the handler adds no rule of its own and only turns an empty result into the
                // message.
                const auto shard = convert::parseShard(input.value().toStdString());
                if (!shard)
                    return input.refusal(input.quotedValue() + " is not K/N with whole numbers 1 <= K <= N");
                o.shard = *shard;
                return {};
            },
        },
        {
            .name = "skip-existing",
            .help = "leave targets that already exist alone (targets are\n"
                    "written under a temporary name and renamed once whole,\n"
                    "so an existing target is complete)",
            .manual = R"roff(Leave targets that already exist (and are not empty) alone.
With it, an interrupted run simply starts again. With
.B \-\-stems
or
.BR \-\-notes ,
a target that exists without its stems or notes is converted again.)roff",
            .handler = switchOn<&ConvertOptions::skipExisting>,
        },
        {
            .name = "max-length",
            .argument = "DURATION",
            .help = "refuse songs longer than DURATION (90s, 20m,\n"
                    "1h30m, 1:30:00) before anything is rendered",
            .manual = R"roff(Refuse a song longer than
.I DURATION
(for instance 90s, 20m, 1h30m or 1:30:00) before anything of its target is
rendered.
Every song of a target is read and checked before the first one plays.)roff",
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The length is parsed in one place for all its spellings, and the handler only
                // tells a length from none. The text goes in untrimmed.
                const auto value = parseDuration(input.value().toStdString());
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a length such as 90s, 20m, 1h30m or 1:30:00");
                o.settings.maxSongUs = *value;
                return {};
            },
        },
        {
            .name = "report",
            .argument = "FILE",
            .help = "write a JSON Lines record of every target (written,\n"
                    "skipped or failed) to FILE as targets finish; - for\n"
                    "standard output",
            .manual = R"roff(Write one JSON object per line to
.I FILE
for every target of the run (written, skipped, failed or planned), as each
one ends; with
.BR \- ,
to standard output, which then carries only the report.
Every line has every field:
.BR status ,
.BR target ,
.BR sources ,
.BR codec ,
.BR rate ,
.BR channels ,
.BR bitrate_kbps ,
.BR samples ,
.BR seconds ,
.BR integrated_lufs ,
.BR true_peak_dbtp ,
.BR gain_db ,
.BR soundfont ,
.BR warnings ,
.BR reason ,
.B failure
(why a target failed, in one word:
.BR no\-notes ,
.BR unreadable ,
.BR too\-long ,
.BR format ,
.B list
or
.BR error ),
.BR seed ,
.B track_soundfont
and
.B stem_choices
(per MIDI channel that plays:
.BR channel ,
.B soundfont
and
.BR gain_db ),
.B null
where it does not apply.)roff",
            .completion = {Kind::FilesOrStandard, {}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The file is neither opened nor created here. "-" is stored like any other name,
                // and JsonReport is what takes it for standard output, so a file of that name has
                // to be written as "./-".
                o.report = input.value().toStdString();
                if (o.report.empty())
                    return input.refusal("the file name is empty");
                return {};
            },
        },
        {
            .name = "dry-run",
            .help = "convert nothing: write the report of what would be\n"
                    "converted, with each target's length from its songs\n"
                    "(as --loops, --tempo and --trim-start make it)",
            .manual = R"roff(Convert nothing: read and check every target's songs and report each
target as planned, with the length of its music (as
.BR \-\-loops ,
.B \-\-tempo
and
.B \-\-trim\-start
make it).)roff",
            .handler = switchOn<&ConvertOptions::dryRun>,
        },
        {
            .name = "quiet",
            .shortName = 'q',
            .help = "print only failures",
            .manual = "Print only failures.",
            .handler = switchOn<&ConvertOptions::quiet>,
        },
        {
            .name = "help",
            .shortName = 'h',
            .help = "this text",
            .manual = "Print the usage and the list of formats.",
            .handler = switchOn<&ConvertOptions::help>,
            .answersAlone = true,
        },
        {
            .name = "version",
            .help = "the program's version",
            .manual = "Print the program's version.",
            .handler = switchOn<&ConvertOptions::version>,
            .answersAlone = true,
        },
        {
            .name = "loops",
            .argument = "N",
            .group = OptionGroup::Music,
            .help = "play each song's loop section N times in all (1 to 100),\n"
                    "then fade out while it goes on looping; the loop is\n"
                    "marked by controller 111 (looped to from the song's\n"
                    "end) or by markers loopStart and loopEnd. A song with\n"
                    "neither plays once, with a warning",
            .manual = R"roff(Play each song's loop section
.I N
times in all (1 to 100), then fade out while it goes on looping.
The loop starts at the song's first controller 111 and ends at the song's
end, or runs from a marker
.B loopStart
to a marker
.B loopEnd
(meta event 6; markers win when a file has both).
At every jump back each sounding note is released and the controllers,
programs, pitch bends and tempo are as at the loop's start.
A song without loop points plays once, with a warning of kind
.B no\-loop
in its line and report; a loop of no length is refused.)roff",
            .completion = {Kind::Words, {"1", "2", "3"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The range and the message share the constants of midi; the help and the manual
                // text write 1 to 100 out.
                const auto value = integerIn(input.value(), midi::kMinLoops, midi::kMaxLoops);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a number of loops "
                                         + range(midi::kMinLoops, midi::kMaxLoops));
                o.settings.arrangement.loops = *value;
                return {};
            },
        },
        {
            .name = "fade",
            .argument = "SECONDS",
            .group = OptionGroup::Music,
            .help = "the fade-out after the loops, 0 to 60 (default 8); the\n"
                    "song ends with it, without a tail",
            .manual = R"roff(The fade-out after the loops, 0 to 60 seconds (default 8), with
.BR \-\-loops .
The song ends with it, without a tail, so its length is exactly
intro + N loops + fade.)roff",
            .completion = {Kind::Words, {"0", "4", "8", "10"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The limit is kept in microseconds and typed in seconds, so it is divided by a
                // million; a limit of 60000000 becomes 60. The message drops any fraction, so the
                // limit should stay a whole number of seconds.
                const double most = static_cast<double>(midi::kMaxFadeUs) / 1e6;
                const auto value = numberIn(input.value(), 0.0, most);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a fade of 0 to "
                                         + std::to_string(static_cast<int>(most)) + " seconds");
                // Checked last, so a fade that is out of range is reported as such even when
                // --loops is missing. Without this refusal a lone --fade would be accepted without
                // any loops for it to follow.
                if (!input.given("loops"))
                    return input.refusal("a song fades out only after its loops: give --loops N too");
                // Rounds and does not cut off, because a decimal fraction times a million can land
                // just below the whole number and would lose a microsecond. "2.5" is stored as
                // 2500000.
                o.settings.arrangement.fadeUs = std::llround(*value * 1e6);
                return {};
            },
        },
        {
            .name = "transpose",
            .argument = "SEMITONES",
            .group = OptionGroup::Music,
            .help = "shift every note but the drums (channel 10),\n"
                    "-24 to 24",
            .manual = R"roff(Shift every note by
.I SEMITONES
(\-24 to 24); the drums on channel 10 stay as they are, and notes shifted off
the keyboard are left out.)roff",
            .completion = {Kind::Words, {"-12", "-7", "-5", "-2", "-1", "1", "2", "5", "7", "12"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // One constant gives both ends, so the range is the same up and down. Zero is
                // accepted and shifts nothing.
                const auto value = integerIn(input.value(), -midi::kMaxTranspose, midi::kMaxTranspose);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a whole number of semitones "
                                         + range(-midi::kMaxTranspose, midi::kMaxTranspose));
                o.settings.arrangement.transpose = *value;
                return {};
            },
        },
        {
            .name = "tempo",
            .argument = "FACTOR",
            .group = OptionGroup::Music,
            .help = "play FACTOR times as fast, 0.25 to 4 (2: half the length)",
            .manual = R"roff(Play
.I FACTOR
times as fast (0.25 to 4); lengths, chapters and the report follow.)roff",
            .completion = {Kind::Words, {"0.5", "0.75", "1.25", "1.5", "2"}},
            .handler = [](const OptionInput& input, ConvertOptions& o) -> std::string {
                // The limits come from midi, but the message, the help and the manual text say
                // 0.25 to 4 in words of their own and have to follow by hand when the constants
                // change. Both ends are accepted.
                const auto value = numberIn(input.value(), midi::kMinTempo, midi::kMaxTempo);
                if (!value)
                    return input.refusal(input.quotedValue() + " is not a tempo factor 0.25 to 4");
                o.settings.arrangement.tempo = *value;
                return {};
            },
        },
        {
            .name = "trim-start",
            .group = OptionGroup::Music,
            .help = "leave out the silence before each song's first note",
            .manual = R"roff(Leave out the silence before each song's first note; in a joined target each
song loses its own, and the chapters follow.)roff",
            .handler = [](const OptionInput&, ConvertOptions& o) -> std::string {
                // Lies in settings.arrangement, out of reach of switchOn().
                o.settings.arrangement.trimStart = true;
                return {};
            },
        },
        {
            .name = "reverb",
            .argument = "LEVEL",
            .group = OptionGroup::Music,
            .help = "the synthesizer's reverb, off or 0 to 1: how loud it\n"
                    "comes back as a share of the usual (1, the default)\n"
                    "over what the SoundFont and the song send to it",
            .manual = R"roff(The synthesizer's reverb:
.B off
or a
.I LEVEL
from 0 to 1, how loud the reverb comes back as a share of its usual level
(1, the default), on top of what the SoundFont and the song send to it.)roff",
            .completion = {Kind::Words, {"off", "0.25", "0.5", "0.75", "1"}},
            .handler = readEffectLevel<&engine::EffectLevels::reverb>,
        },
        {
            .name = "chorus",
            .argument = "LEVEL",
            .group = OptionGroup::Music,
            .help = "the chorus, the same way",
            .manual = "The chorus, the same way.",
            .completion = {Kind::Words, {"off", "0.25", "0.5", "0.75", "1"}},
            .handler = readEffectLevel<&engine::EffectLevels::chorus>,
        },
        {
            .name = "dry",
            .group = OptionGroup::Music,
            .help = "no reverb and no chorus (--reverb off --chorus off)",
            .manual = R"roff(No reverb and no chorus: the same as
.BR "\-\-reverb off \-\-chorus off" .)roff",
            .handler = [](const OptionInput&, ConvertOptions& o) -> std::string {
                // Sets reverb and chorus to 0.0, the same value that readEffectLevel() stores for
                // "off", so nothing further on can tell --dry from the two options written out.
                o.settings.effects = {0.0, 0.0};
                return {};
            },
        },
    };
}

}

const std::vector<Option>& optionTable()
{
    // Built once, on the first call, and unchanged after that; the language makes this safe when
    // several threads call at the same time. makeTable() must not come back here, directly or
    // through findOption(), since entering the function again while its static is being made is
    // undefined. The handlers may, as they run later.
    static const std::vector<Option> table = makeTable();
    return table;
}

// Takes the long name without dashes and compares it exactly; short names are not searched, so "o"
// finds nothing and "output" does. The pointer leads into the static table and stays valid while
// the program runs. An unknown name gives nullptr, which callers have to test.
const Option* findOption(std::string_view name)
{
    for (const auto& option : optionTable())
        if (option.name == name)
            return &option;
    return nullptr;
}

}
