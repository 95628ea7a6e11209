/*
 * Fills a local TagLib tag from the given contents and copies its rendered bytes into a plain
 * vector. Frames are created with new and become the property of the tag or chapter frame they are
 * added to, so nothing here deletes them.
 */
#include "codec/Id3Tag.h"

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include <string>

namespace velmora::codec {

namespace {

using TagLib::ByteVector;
using TagLib::String;
using TagLib::ID3v2::TextIdentificationFrame;

TextIdentificationFrame* textFrame(const char* id, const std::string& text)
{
    // UTF8 here selects the encoding stored in the frame; on the next line it says how to read the
    // bytes of `text`.
    auto* frame = new TextIdentificationFrame(ByteVector(id), String::UTF8);
    frame->setText(String(text, String::UTF8));
    return frame;
}

// CHAP frames may give byte offsets too; all ones says "use the times".
constexpr unsigned kNoOffset = 0xFFFFFFFFu;

}

std::vector<std::uint8_t> renderId3Tag(const TagContents& contents)
{
    TagLib::ID3v2::Tag tag;
    if (!contents.title.empty())
        tag.addFrame(textFrame("TIT2", contents.title));
    if (!contents.copyright.empty())
        tag.addFrame(textFrame("TCOP", contents.copyright));
    // Written even when the length is 0, as decimal milliseconds: three minutes become "180000".
    tag.addFrame(textFrame("TLEN", std::to_string(contents.lengthMs)));
    if (!contents.encoder.empty())
        tag.addFrame(textFrame("TSSE", contents.encoder));

    if (!contents.chapters.empty()) {
        auto* toc = new TagLib::ID3v2::TableOfContentsFrame(ByteVector("toc"));
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        tag.addFrame(toc);  // the table first, as readers meet it before the chapters
        for (std::size_t i = 0; i < contents.chapters.size(); ++i) {
            const Chapter& chapter = contents.chapters[i];
            // The same id, "chp0" for the first song, names the chapter frame and its entry in the
            // table; the two must match for a reader to find the chapter.
            const ByteVector id(("chp" + std::to_string(i)).c_str());
            TagLib::ID3v2::FrameList embedded;
            embedded.append(textFrame("TIT2", chapter.title));
            tag.addFrame(
                new TagLib::ID3v2::ChapterFrame(id, chapter.startMs, chapter.endMs, kNoOffset, kNoOffset, embedded));
            // The tag holds this same frame object, so children added after addFrame() are still
            // rendered.
            toc->addChildElement(id);
        }
    }

    const ByteVector bytes = tag.render(TagLib::ID3v2::v4);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}
