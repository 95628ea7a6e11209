/*
 * Runs the converter through runConvert and checks its exit code, its messages and what it leaves
 * in the folder. The tests separate two kinds of failure: code 2 for a command line that can't be
 * accepted, and code 1 for an accepted one whose input turns out bad. The failure tests are tables
 * of argument lists run one after another in one scratch folder, so a file left by an earlier row
 * is still there for the later ones. The last test covers the calls that succeed, --help and
 * --version.
 */
#include "tests/cli/CommandKit.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::cli::test {
namespace {

TEST(ConvertOptions, ABadCommandLineSaysWhatIsWrongAndExitsWithTwo)
{
    const auto dir = velmora::test::scratchDir();
    // The list exists but is empty, so a row that uses it can't fail for a missing file, and the
    // message has to come from the option after it.
    writeText(dir / "list.txt", "");
    const QString list = QString::fromStdString((dir / "list.txt").string());
    // A real source file, so in the rows that add a bad option the source isn't what is wrong.
    const QString mid = QString::fromStdString(realMidi("fluidsynth__1424.mid"));
    struct Case {
        QStringList arguments;
        // A fragment that may stand anywhere in the error text. The first row for an option often
        // pins the wording, and later rows only the option and the rejected value.
        const char* message;
    };
    // Numeric rows sit just outside the accepted range where there is one: 256 and -1 for levels 0
    // to 255, 7999 and 192001 for rates 8000 to 192000, shards 0/3 and 4/3 for K from 1 to N.
    const Case cases[] = {
        {{}, "nothing to convert"},
        {{"--list", list, "-f", "0"}, "--format: \"0\" is not a format number 1 to"},
        {{"--list", list, "-f", "x"}, "--format: \"x\""},
        {{"--list", list, "--format", "99"}, "--format: \"99\""},
        {{"--list", list, "-f"}, "Missing value after '-f'"},
        {{"--list", list, "-j", "0"}, "--jobs: \"0\" is not a number of jobs"},
        {{"--list", list, "-j", "two"}, "--jobs: \"two\""},
        {{"--list", list, "--level", "256"}, "--level: \"256\" is not a level 0 to 255"},
        {{"--list", list, "--level", "-1"}, "--level: \"-1\""},
        {{"--list", list, "--level", "5.5"}, "--level: \"5.5\""},
        {{"--list", list, "--loudness", "loud"}, "--loudness: \"loud\" is neither \"off\" nor"},
        {{"--list", list, "--loudness", "3"}, "--loudness: \"3\""},
        {{"--list", list, "--shard", "0/3"}, "--shard: \"0/3\" is not K/N"},
        {{"--list", list, "--shard", "4/3"}, "--shard: \"4/3\""},
        {{"--list", list, "--shard", "1/0"}, "--shard: \"1/0\""},
        {{"--list", list, "--shard", "half"}, "--shard: \"half\""},
        {{"--list", QString::fromStdString((dir / "nope.txt").string())}, "nope.txt: no such file"},
        {{"--list", QString::fromStdString(dir.string())}, ": not a file"},
        {{"--list", list, "-o", "x.mp3"}, "--list takes no -o"},
        {{"--list", list, mid}, "--list takes no -o"},
        {{"-o", "x.mp3"}, "no source MIDI files given"},
        {{"-o", "x.mp3", mid, "--soundfont", "/no/such.sf2"}, "--soundfont: /no/such.sf2: no such file"},
        {{"-o", "x.mp3", mid, "--bogus"}, "Unknown option 'bogus'"},
        {{"-o", "x.mp3", mid, "--max-length", "soon"}, "--max-length: \"soon\" is not a length such as"},
        {{"-o", "x.mp3", mid, "--max-length", "0"}, "--max-length: \"0\""},
        {{"-o", "x.mp3", mid, "--max-length", "-5m"}, "--max-length: \"-5m\""},
        {{"-o", "x.mp3", mid, "--report", ""}, "--report: the file name is empty"},
        {{"-o", "x.flac", mid, "--rate", "7999"}, "--rate: \"7999\" is not a sample rate 8000 to 192000 Hz"},
        {{"-o", "x.flac", mid, "--rate", "192001"}, "--rate: \"192001\""},
        {{"-o", "x.flac", mid, "--rate", "44.1k"}, "--rate: \"44.1k\""},
        {{"-o", "x.flac", mid, "--channels", "3"}, "--channels: \"3\" is not 1 (mono) or 2 (stereo)"},
        {{"-o", "x.flac", mid, "--channels", "0"}, "--channels: \"0\""},
        {{"-o", "x.flac", mid, "--bits", "20"}, "--bits: \"20\" is not 16 or 24 bits per sample"},
        {{"-o", "x.flac", mid, "--bits", "32"}, "--bits: \"32\""},
        {{"-o", "x.xyz", mid}, "-o x.xyz: unknown extension .xyz (the codec follows the extension: .mp3, .flac"},
        {{"-o", "x", mid}, "-o x: no extension"},
    };
    for (const auto& c : cases) {
        const auto run = runConvert(c.arguments, dir);
        const std::string shown = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    // One check after the loop covers all rows, since they share the folder: a refused command
    // line must not leave even an empty output file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp3"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x.flac"));
}

TEST(ConvertOptions, EveryMessageOfItsOwnIsALineUnderTheProgramsName)
{
    const auto dir = velmora::test::scratchDir();
    const QString broken =
        QString::fromStdString(velmora::test::midiFile("malformed/jazzsoft__test-not-a-midi-file.mid").string());
    // A list that can be opened but whose only line is malformed, which gives code 1, not 2.
    writeText(dir / "list.txt", "no arrow here\n");
    struct Case {
        QStringList arguments;
        int exitCode;
        // The expected start of the error text, not a fragment from anywhere in it. Rows with code
        // 2 spell out both lines, the others stop where the detail begins.
        std::string err;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "velmora-convert: Unknown option 'bogus'.\nTry 'velmora-convert --help'.\n"},
        {{"-o", "x.mp3"}, 2, "velmora-convert: -o x.mp3: no source MIDI files given\nTry 'velmora-convert --help'.\n"},
        {{"-o", "bad.mp3", broken}, 1, "velmora-convert: " + (dir / "bad.mp3").string() + " not written: "},
        {{"--list", "list.txt"}, 1, "velmora-convert: "},
    };
    for (const auto& c : cases) {
        const auto run = runConvert(c.arguments, dir);
        const std::string shown = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << shown;
        // If the error text is shorter than expected, substr returns what there is and the
        // comparison fails without throwing.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << shown;
        // One line, and the hint after a bad command line.
        const auto lines = std::count(run.err.begin(), run.err.end(), '\n');
        // This counts newline characters, so a last line without its newline fails too.
        EXPECT_EQ(lines, c.exitCode == 2 ? 2 : 1) << shown << "\n" << run.err;
    }
}

TEST(ConvertOptions, HelpNamesEveryFormatAndHowPathsResolve)
{
    const auto help = runConvert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("relative to the folder of the LIST file"), std::string::npos);
    // The column spacing is part of the match, so realigning the format table in the help breaks
    // this check.
    EXPECT_NE(help.out.find("4  MP3   32 kbps   24 kHz    mono"), std::string::npos) << help.out;
    const auto version = runConvert({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // With position 0, rfind can match only at the very start, so this tests that the output
    // begins with the program's name.
    EXPECT_EQ(version.out.rfind("velmora-convert ", 0), 0u);
}

}
}
