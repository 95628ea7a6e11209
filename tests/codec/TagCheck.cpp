/*
 * Turns saved files into plain structs that tests can compare, along two independent paths. TagLib
 * opens the file in-process for ID3v2, INFO and Vorbis comment tags, while ffprobe and ffmpeg run
 * as child processes whose output is parsed. Whatever is missing or unreadable leaves the struct's
 * defaults in place, so a test sees it as a failed comparison. The three-song recording and its
 * expected chapters are kept together here because the times follow from the sample counts.
 */
#include "tests/codec/TagCheck.h"

#include "tests/codec/AudioCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <taglib/chapterframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>

namespace velmora::codec::test {

namespace {

// UTF-8 text of the first frame in the list. A missing frame and an empty one both give an empty
// string.
std::string text(const TagLib::ID3v2::FrameList& frames)
{
    return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

// Runs a tool for at most 60 seconds and returns its standard output. A tool that cannot start,
// times out, crashes or exits with an error fails the current test without stopping it, and the
// caller goes on with empty output.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

// ffprobe writes times as strings of seconds. Rounding, not truncating, keeps a value that lands
// just under a whole millisecond as a double from losing one: "1.750000" gives 1750.
std::int64_t seconds_to_ms(const QJsonValue& value)
{
    return std::llround(value.toString().toDouble() * 1000);
}

}

namespace {

void readId3(const TagLib::ID3v2::Tag* tag, TagRead& read)
{
    read.version = static_cast<int>(tag->header()->majorVersion());
    read.title = text(tag->frameList("TIT2"));
    read.copyright = text(tag->frameList("TCOP"));
    read.lengthMs = text(tag->frameList("TLEN"));
    read.encoder = text(tag->frameList("TSSE"));
    const auto tocs = tag->frameList("CTOC");
    // Without a table of contents no chapters are read, even if the tag holds CHAP frames.
    if (tocs.isEmpty())
        return;
    const auto* toc = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame*>(tocs.front());
    read.tocTopLevelAndOrdered = toc->isTopLevel() && toc->isOrdered();
    read.tocChildren = toc->childElements().size();
    // The table of contents sets the order, whatever order the CHAP frames have in the tag. An ID
    // with no matching frame adds no chapter but still counts in tocChildren, so comparing both
    // shows a dangling entry.
    for (const auto& id : toc->childElements()) {
        for (const auto* frame : tag->frameList("CHAP")) {
            const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame);
            if (chapter->elementID() == id)
                read.chapters.push_back(
                    {text(chapter->embeddedFrameList("TIT2")), chapter->startTime(), chapter->endTime()});
        }
    }
}

std::string utf8(const TagLib::String& text)
{
    return text.to8Bit(true);
}

}

void recordThreeSongs(Recording& recording)
{
    recording.startSong("Pr\xC3\xA9lude", "(C) 1722 A");
    feedTones(recording, 72000);
    recording.startSong("Fugue \xE2\x93\x89", "(C) 2001 B");
    feedTones(recording, 12001, 72000);
    recording.startSong("Coda", "(C) 1722 A");
    feedTones(recording, 96000, 84001);
}

// At 48 frames per millisecond, 72000 frames end at 1500 ms, 84001 at 1750.02 and all 180001 at
// 3750.02; the fractions are dropped.
const std::vector<ChapterRead> kThreeSongChapters{
    {"Pr\xC3\xA9lude", 0, 1500}, {"Fugue \xE2\x93\x89", 1500, 1750}, {"Coda", 1750, 3750}};

TagRead readTag(const std::filesystem::path& file)
{
    TagRead read;
    if (file.extension() == ".wav") {
        TagLib::RIFF::WAV::File wav(file.c_str());
        if (!wav.isValid())
            return read;
        if (wav.hasInfoTag()) {
            read.infoTitle = utf8(wav.InfoTag()->fieldText("INAM"));
            read.infoCopyright = utf8(wav.InfoTag()->fieldText("ICOP"));
        }
        // TagLib hands out a tag object even when the file has none, so without this check the
        // version would not stay 0.
        if (wav.hasID3v2Tag())
            readId3(wav.ID3v2Tag(), read);
        return read;
    }
    TagLib::MPEG::File mp3(file.c_str());
    if (mp3.isValid() && mp3.hasID3v2Tag())
        readId3(mp3.ID3v2Tag(), read);
    return read;
}

XiphRead readXiphComment(const std::filesystem::path& file)
{
    XiphRead read;
    // Copies everything out while the file object that owns the comment is still open, which is
    // why each branch below calls it before its scope ends. Only the first value of a repeated
    // field is kept. TagLib stores field names in upper case, so look them up as "TITLE", not
    // "title".
    const auto take = [&](const TagLib::Ogg::XiphComment* comment) {
        if (!comment)
            return;
        read.vendor = utf8(comment->vendorID());
        for (const auto& [name, values] : comment->fieldListMap())
            read.fields[utf8(name)] = values.isEmpty() ? std::string() : utf8(values.front());
    };
    if (file.extension() == ".flac") {
        TagLib::FLAC::File flac(file.c_str());
        take(flac.isValid() ? flac.xiphComment() : nullptr);
    } else if (file.extension() == ".opus") {
        TagLib::Ogg::Opus::File opus(file.c_str());
        take(opus.isValid() ? opus.tag() : nullptr);
    } else {
        TagLib::Ogg::Vorbis::File vorbis(file.c_str());
        take(vorbis.isValid() ? vorbis.tag() : nullptr);
    }
    return read;
}

Probe probe(const std::filesystem::path& file)
{
    // Selecting audio streams makes the first entry of "streams" the audio one, even if the file
    // also holds a picture.
    const QByteArray json = run(QStringLiteral("ffprobe"),
                                {"-v", "error", "-show_chapters", "-show_format", "-show_streams", "-select_streams",
                                 "a", "-of", "json", QString::fromStdString(file.string())});
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probe result;
    const QJsonObject format = root["format"].toObject();
    const QJsonObject stream = root["streams"].toArray().first().toObject();
    result.durationSeconds = format["duration"].toString().toDouble();
    result.codec = stream["codec_name"].toString().toStdString();
    // ffprobe gives the sample rate as a string but the channel count as a number, hence the
    // different conversions.
    result.sampleRate = stream["sample_rate"].toString().toInt();
    result.channels = stream["channels"].toInt();
    // Ogg files carry their tags on the stream; names in any case.
    const auto tag = [&](const QString& name) {
        // The container's tags are searched first, so they win when the stream has the same name.
        for (const QJsonObject& tags : {format["tags"].toObject(), stream["tags"].toObject()}) {
            for (auto it = tags.begin(); it != tags.end(); ++it) {
                if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                    return it.value().toString().toStdString();
            }
        }
        return std::string();
    };
    result.title = tag("title");
    result.copyright = tag("copyright");
    for (const QJsonValue& value : root["chapters"].toArray()) {
        const QJsonObject chapter = value.toObject();
        result.chapters.push_back({chapter["tags"].toObject()["title"].toString().toStdString(),
                                   seconds_to_ms(chapter["start_time"]), seconds_to_ms(chapter["end_time"])});
    }
    return result;
}

std::int64_t ffmpegDecodedFrames(const std::filesystem::path& file, int channels)
{
    const QByteArray pcm =
        run(QStringLiteral("ffmpeg"),
            {"-v", "error", "-i", QString::fromStdString(file.string()), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    // The output is headerless 16-bit PCM, so a frame takes 2 bytes per channel: 400 stereo bytes
    // are 100 frames. ffmpeg is not told to remix, so channels must be the file's own count. A
    // failed run gives 0.
    return pcm.size() / (2 * channels);
}

}
