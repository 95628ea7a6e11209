/*
 * Decodes files with the command line tools of each codec, so that tests can judge the encoders by
 * an independent decoder. decodeFile picks the route by encoding: MP3 and PCM go to their own
 * readers, the rest through referenceDecode, which has a tool write a WAV file and reads that
 * back. Failures there are recorded as test failures and yield an empty Decoded.
 */
#include "tests/codec/ReferenceDecoders.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace velmora::codec::test {

namespace {

// Standard output is dropped; standard error is handed over only on request.
bool runQuietly(const QString& program, const QStringList& arguments, std::string* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // The order matters: exit status and code mean something only once the process has finished
    // within 60 seconds. A program that cannot be started fails at the wait.
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (errors)
        *errors = process.readAllStandardError().toStdString();
    return ok;
}

}

Decoded referenceDecode(const std::filesystem::path& file, WaveFormat::Encoding encoding)
{
    // Appends to a copy of the whole name, so tones.opus gives tones.opus.decoded.wav beside it.
    const auto wav = std::filesystem::path(file).concat(".decoded.wav");
    const QString in = QString::fromStdString(file.string());
    const QString out = QString::fromStdString(wav.string());
    QString program;
    QStringList arguments;
    switch (encoding) {
    case WaveFormat::Encoding::Flac:
        program = "flac";
        arguments = {"--decode", "--silent", "--force", "-o", out, in};
        break;
    case WaveFormat::Encoding::Opus:
        program = "opusdec";
        arguments = {"--quiet", in, out};
        break;
    case WaveFormat::Encoding::Vorbis:
        program = "oggdec";
        arguments = {"--quiet", "-o", out, in};
        break;
    default:
        ADD_FAILURE() << "no reference decoder for " << file;
        return {};
    }
    std::string errors;
    if (!runQuietly(program, arguments, &errors)) {
        ADD_FAILURE() << program.toStdString() << " could not decode " << file << ": " << errors;
        return {};
    }
    int bits = 0;
    Decoded decoded = readPcmWave(wav, bits);
    // Reached only after a successful decode.
    std::filesystem::remove(wav);
    return decoded;
}

Decoded decodeFile(const std::filesystem::path& file, WaveFormat::Encoding encoding)
{
    if (encoding == WaveFormat::Encoding::Mp3)
        return decodeMp3(file);
    if (encoding == WaveFormat::Encoding::Pcm) {
        int bits = 0;
        return readPcmWave(file, bits);
    }
    return referenceDecode(file, encoding);
}

// With --test flac decodes the file without writing any output.
bool flacTestPasses(const std::filesystem::path& file)
{
    return runQuietly("flac", {"--test", "--silent", QString::fromStdString(file.string())});
}

}
