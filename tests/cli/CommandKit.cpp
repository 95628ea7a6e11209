/*
 * Starts the converter as a child process, feeds it its input, waits for its end and hands back
 * its status and both output streams, with small helpers for the files that go in and come out.
 */
#include "tests/cli/CommandKit.h"

#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmora::cli::test {

std::vector<std::string> CommandResult::outLines() const
{
    // A newline at the end adds no empty last line, so output of nothing gives no lines at all.
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

CommandResult runConvert(const QStringList& arguments, const std::filesystem::path& workingDir,
                         const std::string& standardInput)
{
    QProcess process;
    QStringList all = arguments;
    // Only the option as a separate argument is recognised here, not joined to its value by an
    // equals sign.
    if (!all.contains(QStringLiteral("--soundfont")))
        all = QStringList{QStringLiteral("--soundfont"), QString::fromUtf8(kSoundFont)} + arguments;
    if (!workingDir.empty())
        process.setWorkingDirectory(QString::fromStdString(workingDir.string()));
    process.start(QStringLiteral(VELMORA_CONVERT), all);
    process.write(standardInput.data(), static_cast<qint64>(standardInput.size()));
    // Without this a converter reading standard input would never see its end.
    process.closeWriteChannel();
    CommandResult result;
    if (!process.waitForFinished(300'000)) {
        ADD_FAILURE() << "velmora-convert did not finish";
        // The result returned keeps its exit code of -1, which no expected status matches.
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash also gives -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_TRUE(out.good()) << file;
}

std::string realMidi(const std::string& name)
{
    return velmora::test::midiFile("real/" + name).string();
}

double decodedSeconds(const std::filesystem::path& mp3)
{
    const auto decoded = codec::test::decodeMp3(mp3);
    // A rate of 0 gives 0 seconds instead of a division by zero.
    return decoded.rate ? static_cast<double>(decoded.frames()) / decoded.rate : 0.0;
}

}
