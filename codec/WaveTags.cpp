/*
 * Builds a WAV file's tag chunks: TagLib renders the INFO fields, renderId3Tag the ID3 tag, and
 * appendChunk frames each.
 */
#include "codec/WaveTags.h"

#include "codec/Id3Tag.h"

#include <taglib/infotag.h>

namespace velmora::codec {

namespace {

// The id is four characters; its terminator is not written. The size field leaves out the pad
// byte: 5 bytes of data are announced as 5 but take 8 + 5 + 1 = 14.
void appendChunk(std::vector<std::uint8_t>& out, const char (&id)[5], const std::uint8_t* data, std::size_t size)
{
    out.insert(out.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), data, data + size);
    if (size & 1)
        out.push_back(0);
}

}

std::vector<std::uint8_t> renderWaveTagChunks(const TagContents& contents)
{
    std::vector<std::uint8_t> out;
    TagLib::RIFF::Info::Tag info;
    if (!contents.title.empty())
        info.setFieldText("INAM", TagLib::String(contents.title, TagLib::String::UTF8));
    if (!contents.copyright.empty())
        info.setFieldText("ICOP", TagLib::String(contents.copyright, TagLib::String::UTF8));
    // TagLib renders "INFO" and the fields: the LIST chunk's contents.
    const TagLib::ByteVector list = info.render();
    if (!list.isEmpty())
        appendChunk(out, "LIST", reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
    // This chunk is added in every case, LIST only when TagLib rendered something.
    const std::vector<std::uint8_t> id3 = renderId3Tag(contents);
    appendChunk(out, "id3 ", id3.data(), id3.size());
    return out;
}

}
