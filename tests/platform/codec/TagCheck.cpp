/*
 * Reads a saved MP3 back by three separate routes: TagLib walks the ID3v2 frames in process,
 * ffprobe reports tags and chapters as JSON, and ffmpeg decodes the audio to raw samples. The two
 * tool routes share one process runner, which records a test failure and returns empty bytes when
 * the tool fails, so their callers go on with empty or zero results. Chapters from TagLib and from
 * ffprobe both end up in milliseconds, which lets a test compare them directly.
 */
#include "tests/platform/codec/TagCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>

#include <cmath>

namespace velmora::codec::test {

namespace {

std::string text(const TagLib::ID3v2::FrameList& frames)
{
    // Only the first frame of that ID counts; a missing frame reads as an empty string.
    return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not start, and the exit code means
    // something only after a normal exit, hence the order of the checks.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

std::int64_t seconds_to_ms(const QJsonValue& value)
{
    // ffprobe writes times as decimal strings, so the value goes through toString first.
    // "1.500000" gives 1500, and rounding keeps a product just under a whole millisecond from
    // losing one.
    return std::llround(value.toString().toDouble() * 1000);
}

}

TagRead readTag(const std::filesystem::path& file)
{
    TagRead read;
    TagLib::MPEG::File mp3(file.c_str());
    if (!mp3.isValid() || !mp3.hasID3v2Tag())
        return read;
    TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
    read.version = static_cast<int>(tag->header()->majorVersion());
    read.title = text(tag->frameList("TIT2"));
    read.copyright = text(tag->frameList("TCOP"));
    read.lengthMs = text(tag->frameList("TLEN"));
    read.encoder = text(tag->frameList("TSSE"));
    const auto tocs = tag->frameList("CTOC");
    if (tocs.isEmpty())
        return read;
    const auto* toc = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame*>(tocs.front());
    read.tocTopLevelAndOrdered = toc->isTopLevel() && toc->isOrdered();
    read.tocChildren = toc->childElements().size();
    // The table of contents sets the order, not the position of the CHAP frames in the tag. An ID
    // without a matching frame adds nothing, so chapters can come out shorter than tocChildren.
    for (const auto& id : toc->childElements()) {
        for (const auto* frame : tag->frameList("CHAP")) {
            const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame);
            if (chapter->elementID() == id)
                read.chapters.push_back({text(chapter->embeddedFrameList("TIT2")), chapter->startTime(), chapter->endTime()});
        }
    }
    return read;
}

Probe probe(const std::filesystem::path& file)
{
    const QByteArray json = run(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_chapters", "-show_format", "-of", "json", QString::fromStdString(file.string())});
    // Empty or invalid JSON yields an empty object here, and each lookup below then falls back to
    // an empty string, zero or no chapters.
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probe result;
    const QJsonObject format = root["format"].toObject();
    result.durationSeconds = format["duration"].toString().toDouble();
    result.title = format["tags"].toObject()["title"].toString().toStdString();
    result.copyright = format["tags"].toObject()["copyright"].toString().toStdString();
    for (const QJsonValue& value : root["chapters"].toArray()) {
        const QJsonObject chapter = value.toObject();
        result.chapters.push_back({chapter["tags"].toObject()["title"].toString().toStdString(),
                                   seconds_to_ms(chapter["start_time"]), seconds_to_ms(chapter["end_time"])});
    }
    return result;
}

std::int64_t ffmpegDecodedFrames(const std::filesystem::path& file, int channels)
{
    const QByteArray pcm = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", QString::fromStdString(file.string()),
                                                           "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    // A frame is one 16-bit sample per channel: 400 bytes of stereo are 100 frames. The command
    // sets no channel count, so the caller must pass the file's own, and never zero.
    return pcm.size() / (2 * channels);
}

}
