#include "codec/XiphComment.h"

#include <taglib/xiphcomment.h>

#include <cstdio>

namespace velmora::codec {

namespace {

using TagLib::ByteVector;
using TagLib::String;

// A field costs its length, its name, "=" and its value.
std::size_t fieldBytes(const std::string& name, const std::string& value)
{
    // The length takes 4 bytes: CHAPTER001=00:01:02.345 costs 4 + 10 + 1 + 12 = 27.
    return 4 + name.size() + 1 + value.size();
}

std::string chapterKey(std::size_t number)
{
    char key[16];
    std::snprintf(key, sizeof key, "CHAPTER%03zu", number);
    return key;
}

}

std::string chapterTime(std::uint32_t ms)
{
    char text[32];
    // The hours are not wrapped at 24. 62345 ms gives 0 hours, 1 minute, 2 seconds and 345 ms:
    // 00:01:02.345.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::vector<std::uint8_t> renderXiphComment(const TagContents& contents, const std::string& vendor, bool framingBit,
                                            std::size_t maxBytes)
{
    // TagLib keeps the vendor string it parsed; a block that holds only the
    // vendor sets it.
    ByteVector block = ByteVector::fromUInt(static_cast<unsigned>(vendor.size()), false);
    block.append(ByteVector(vendor.data(), static_cast<unsigned>(vendor.size())));
    // The number of fields, none yet; like the length before it, low byte first.
    block.append(ByteVector::fromUInt(0, false));
    TagLib::Ogg::XiphComment comment(block);

    const auto add = [&](const std::string& name, const std::string& value) {
        // The false makes addField append to the fields of that name instead of replacing them.
        comment.addField(String(name, String::UTF8), String(value, String::UTF8), false);
    };
    if (!contents.title.empty())
        add("TITLE", contents.title);
    if (!contents.copyright.empty())
        add("COPYRIGHT", contents.copyright);

    std::size_t size = comment.render(framingBit).size();
    for (std::size_t i = 0; i < contents.chapters.size() && i < kMaxXiphChapters; ++i) {
        const Chapter& chapter = contents.chapters[i];
        const std::string key = chapterKey(i + 1);
        const std::string start = chapterTime(chapter.startMs);
        const std::size_t cost = fieldBytes(key, start) + fieldBytes(key + "NAME", chapter.title);
        // A chapter goes in with both its fields or not at all. Stopping at the first that does
        // not fit, even if a later one would, keeps the numbers without gaps.
        if (size + cost > maxBytes)
            break;
        add(key, start);
        add(key + "NAME", chapter.title);
        size += cost;
    }
    const ByteVector bytes = comment.render(framingBit);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}
