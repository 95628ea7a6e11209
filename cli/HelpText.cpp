/*
 * Lays out the --help text: a fixed usage, the table's options under two headings, and a fixed
 * epilogue. For each option entries() collects one line for its own spelling and one for each
 * named value, picks the column where their texts start, and has entry() pad and indent them. The
 * column is picked per option, so a long spelling shifts only the entries of its own option.
 */
#include "cli/HelpText.h"

#include "cli/OptionTable.h"

#include <algorithm>

namespace velmora::cli {

namespace {

// Where the options' texts start; an option written longer than the space
// before it gets two blanks after it instead, and so do its other entries.
constexpr std::size_t kTextColumn = 21;

// Written out by hand, line breaks included. A change to the codecs or to the form of a list has
// to be made here as well, since the table of options does not feed this text.
const char* const kUsage = "Usage: velmora-convert [options] -o TARGET SOURCE.mid...\n"
                           "       velmora-convert [options] --list LIST\n"
                           "       velmora-convert [options] --dataset DIR (--list LIST | SOURCE.mid...)\n"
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
                           "(relative paths then relative to the current folder). --dataset builds a\n"
                           "folder per MIDI file in DIR, with its stems, their MIDI, the notes and\n"
                           "metadata.yaml (a LIST then holds one MIDI file a line).\n";

const char* const kEpilogue = "Prints one line per target written: its path, length, integrated loudness\n"
                              "and true peak, tab-separated, then any warning. Failures go to standard\n"
                              "error and the other targets are still converted.\n"
                              "\n"
                              "Exit status:\n"
                              "  0    every target was written (or skipped as complete)\n"
                              "  1    a target failed, the list has faults, or the report cannot be written\n"
                              "  2    a bad command line: an option not understood, a list or SoundFont\n"
                              "       (--soundfont, VELMORA_SOUNDFONT) missing or not loadable, an\n"
                              "       unknown VELMORA_SYNTH, FluidSynth chosen where it is not\n"
                              "       installed; nothing is converted\n"
                              "  128+N  ended by signal N, as the shell reports it: 130 after Ctrl-C,\n"
                              "       143 after SIGTERM, 137 after SIGKILL; the targets written stay and\n"
                              "       those not yet whole are not there (--skip-existing resumes)\n";

// "  -f, --format" or "      --rate", then the value written after it.
std::string spelled(const Option& option, const std::string& value)
{
    // Both prefixes are eight characters long up to the name, so the long names line up whether or
    // not there is a short one.
    std::string text = option.shortName ? std::string("  -") + option.shortName + ", --" : std::string("      --");
    text += option.name;
    if (!value.empty())
        text += " " + value;
    return text;
}

// `spelled`, then `help` from `column` on, its later lines indented to the
// text column.
std::string entry(const std::string& spelled, std::size_t column, const std::string& help)
{
    // `column` must be at least the length of `spelled`, or the unsigned difference wraps to a
    // huge count of blanks. entries() sees to that.
    std::string text = spelled + std::string(column - spelled.size(), ' ');
    const std::string indent(kTextColumn, ' ');
    // Each pass copies one line of the help. On the last one `end` is npos, and substr() cuts the
    // oversized length down to what is left. The help "a\nb" becomes "a", a newline, 21 blanks,
    // "b" and a newline.
    for (std::size_t start = 0;;) {
        const auto end = help.find('\n', start);
        text += help.substr(start, end - start) + "\n";
        if (end == std::string::npos)
            return text;
        start = end + 1;
        text += indent;
    }
}

std::string entries(OptionGroup group)
{
    std::string text;
    for (const auto& option : optionTable()) {
        if (option.group != group)
            continue;
        // The help texts are held by pointer into the option. `named` below must therefore stay a
        // reference: with a copy, the pointer would dangle after its pass of the loop.
        std::vector<std::pair<std::string, const std::string*>> lines{{spelled(option, option.argument), &option.help}};
        for (const auto& named : option.namedValues)
            lines.emplace_back(spelled(option, named.value), &named.help);
        // A spelling of 20 characters still fits, with one blank before its text. One of 25 moves
        // the first lines of all this option's entries to column 27, while later help lines stay
        // at 21.
        std::size_t column = kTextColumn;
        for (const auto& [spelling, help] : lines)
            if (spelling.size() >= kTextColumn)
                column = std::max(column, spelling.size() + 2);
        for (const auto& [spelling, help] : lines)
            text += entry(spelling, column, *help);
    }
    return text;
}

}

std::string helpText()
{
    // Groups are printed only where they are named here, so an option in a new group stays out of
    // the help until the group gets a heading of its own.
    return std::string(kUsage) + "\nOptions:\n" + entries(OptionGroup::General) + "\nMusic:\n"
        + entries(OptionGroup::Music) + "\n" + kEpilogue;
}

}
