// A SoundFont that does not load is a bad argument, as a missing one is:
// checked once before any target, it ends the run with status 2 and one
// message that names the file and what is wrong, and nothing the libraries
// under the synthesizer print.

#include "tests/cli/CommandKit.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file, std::size_t count = std::string::npos)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(0, count);
}

std::string le32(std::uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

// A RIFF file of `form` holding `body`.
std::string riff(const std::string& form, const std::string& body)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + form + body;
}

std::string list(const std::string& type, const std::string& content = {})
{
    return "LIST" + le32(static_cast<std::uint32_t>(4 + content.size())) + type + content;
}

TEST(BadSoundFont, IsRefusedOnceUpFrontWithTheStatusOfABadArgument)
{
    const auto dir = velmora::test::scratchDir();
    const std::string small = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const struct {
        const char* name;
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"cut.sf2", bytesOf(small, 5000), "cut short: it holds 5000 of the 5969788 bytes its header declares"},
        {"text.sf2", "not a SoundFont\n", "not a SoundFont (SF2 or SF3): it does not start as a RIFF file"},
        {"tiny.sf2", "RIFF", "not a SoundFont: only 4 bytes long"},
        {"sound.sf2", riff("WAVE", "fmt " + le32(0)), "not a SoundFont (SF2 or SF3): a RIFF file of form 'WAVE'"},
        {"no-presets.sf2", riff("sfbk", list("INFO") + list("sdta")), "damaged: it has no preset data (pdta) list"},
        {"overrun.sf2", riff("sfbk", list("INFO") + "LIST" + le32(1000) + "sdta"),
         "damaged: its 'LIST' chunk runs past the end of the file"},
        // Its outline holds; the synthesizer finds no presets in it.
        {"empty-lists.sf2", riff("sfbk", list("INFO") + list("sdta") + list("pdta")),
         "damaged: the synthesizer cannot read its presets and samples"},
    };
    writeText(dir / "list.txt", "");
    for (int i = 0; i < 3; ++i)
        std::ofstream(dir / "list.txt", std::ios::app) << realMidi(kScale) << " -> out/" << i << ".mp3\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path font = dir / c.name;
        writeText(font, c.bytes);
        const auto run = runConvert({"--list", "list.txt", "--soundfont", QString::fromStdString(font.string())}, dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err,
                  "velmora-convert: --soundfont: " + font.string() + ": " + c.fault
                      + "\nTry 'velmora-convert --help'.\n");
        EXPECT_FALSE(fs::exists(dir / "out")) << "a target was started";
    }

    // Named by the environment instead: the same, under its name.
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMORA_SOUNDFONT", QString::fromStdString((dir / "text.sf2").string()));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(dir.string()));
    process.start(VELMORA_CONVERT, {"--list", "list.txt"});
    ASSERT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(
        process.readAllStandardError().toStdString(),
        "velmora-convert: VELMORA_SOUNDFONT: " + (dir / "text.sf2").string()
            + ": not a SoundFont (SF2 or SF3): it does not start as a RIFF file\nTry 'velmora-convert --help'.\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// The SoundFonts of the system, SF2 and SF3, pass the same check.
TEST(BadSoundFont, GoodSoundFontsConvert)
{
    for (const char* font :
         {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"}) {
        SCOPED_TRACE(font);
        const auto dir = velmora::test::scratchDir();
        const auto run =
            runConvert({"-q", "--soundfont", font, "-o", "song.flac", QString::fromStdString(realMidi(kTiny))}, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(fs::exists(dir / "song.flac"));
    }
}

}
}
