// Every status the converter ends with, as a shell sees it, is documented
// in --help and in the manual page.

#include "tests/cli/CommandKit.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

// The converter run by bash with job control, as from a terminal; `script`
// may use $converter and $soundfont. Returns what the script prints.
std::string shell(const std::string& script, const fs::path& dir)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.string()));
    const std::string prelude =
        std::string("set -m; converter=") + VELMORA_CONVERT + "; soundfont=" + kSoundFont + "; ";
    process.start("bash", {"-c", QString::fromStdString(prelude + script)});
    EXPECT_TRUE(process.waitForFinished(120'000));
    return process.readAllStandardOutput().trimmed().toStdString();
}

TEST(ExitStatus, EveryStatusTheShellSeesIsDocumented)
{
    const auto dir = velmora::test::scratchDir();
    writeText(dir / "broken.mid", "not MIDI");
    ASSERT_EQ(::mkfifo((dir / "held.mid").c_str(), 0600), 0);
    const std::string song = realMidi(kTiny);
    const struct {
        const char* what;
        std::string script;
        int status;
    } cases[] = {
        {"written", "$converter -q --soundfont $soundfont -o a.flac '" + song + "'; echo $?", 0},
        {"a target failed", "$converter -q --soundfont $soundfont -o b.flac broken.mid 2>/dev/null; echo $?", 1},
        {"a bad command line", "$converter --bogus 2>/dev/null; echo $?", 2},
        // Interrupted while it waits for its song: once the converter has
        // the pipe open it is past its start, wherever it is.
        {"Ctrl-C",
         "$converter -q --soundfont $soundfont -o c.flac held.mid & pid=$!; exec 3>held.mid; "
         "kill -INT $pid; wait $pid; echo $?; exec 3>&-",
         130},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell(c.script, dir), std::to_string(c.status)) << c.what;
    EXPECT_TRUE(fs::exists(dir / "a.flac"));
    EXPECT_FALSE(fs::exists(dir / "c.flac")) << "an interrupted target was left";

    const auto help = runConvert({"--help"});
    const auto helpStatuses = help.out.substr(help.out.find("Exit status:"));
    std::ifstream manFile(velmora::test::midiDir() / "../../packaging/velmora-convert.1");
    const std::string man((std::istreambuf_iterator<char>(manFile)), std::istreambuf_iterator<char>());
    const auto section = man.find(".SH EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    const std::string manStatuses = man.substr(section, man.find(".SH", section + 1) - section);
    for (const auto& c : cases) {
        const std::string code = std::to_string(c.status);
        EXPECT_TRUE(std::regex_search(helpStatuses, std::regex("(^|\\s)" + code + "\\s"))) << code << " in --help";
        EXPECT_TRUE(std::regex_search(manStatuses, std::regex("(\\.B " + code + "\\n|\\b" + code + " after)")))
            << code << " in the manual page";
    }
}

}
}
