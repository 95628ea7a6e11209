/*
 * Reads a recording format out of a RIFF/WAVE header and writes such headers. Reading walks the
 * chunks up to the first fmt chunk and hands it to the MP3 or the PCM parser by its format tag;
 * refusals go through fail(), which puts the caller's name for the input in front. Writing builds
 * the fmt chunk first, since its size has to precede it, then lays the other chunks around it and
 * fills in the RIFF size last. The reader takes less than the writer makes: the extensible headers
 * written for 24 and 32 bits are refused as an unsupported tag.
 */
#include "codec/WaveFormat.h"

#include "base/FileDescriptor.h"
#include "codec/MpegAudio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace velmora::codec {

namespace {

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagMpegLayer3 = 0x0055;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The valid bits (2 bytes), the channel mask (4) and the subtype GUID (16).
constexpr std::uint16_t kExtensibleExtraSize = 22;
// KSDATAFORMAT_SUBTYPE_PCM, as its GUID's bytes are stored.
constexpr std::uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: the same GUID with format tag 3.
constexpr std::uint8_t kSubtypeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Bits of the extensible header's channel mask. Front left is 0x1 and front right 0x2, so the
// stereo pair is 0x3.
constexpr std::uint32_t kSpeakerFrontCenter = 0x4;
constexpr std::uint32_t kSpeakersFrontLeftRight = 0x3;
// 16 bytes of common fields, 2 for the extra size and the 12 extra bytes.
constexpr std::uint32_t kMpegLayer3FmtSize = 30;
constexpr std::uint16_t kMpegLayer3ExtraSize = 12;
constexpr std::uint16_t kMpegLayer3IdMpeg = 1;
// A template is a header and an empty data chunk; anything this large is
// not one, and refusing it keeps the reader from loading arbitrary files.
constexpr std::size_t kMaxTemplateBytes = 16 * 1024 * 1024;

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter.
// The caller has to make sure the bytes are there.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // passes through a negative int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes the low 16 bits of v, low byte first, and drops the rest without notice; values have to
// fit already.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putId(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

// Being noreturn, it lets the parsers treat a check as passed on the next line, and lets a
// function that returns a value end in it.
[[noreturn]] void fail(const std::string& name, const std::string& fault)
{
    throw FormatError(name + ": " + fault);
}

std::string hex16(std::uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// `fmt` points at the chunk's contents, of which `size` bytes must be readable;
// parseTemplateFormat checks that before it calls.
WaveFormat parseMp3(const std::uint8_t* fmt, std::uint32_t size, const std::string& name)
{
    // The size is tested first: the extra size at offset 16 is read only when all 30 bytes are
    // there.
    if (size < kMpegLayer3FmtSize || le16(fmt + 16) < kMpegLayer3ExtraSize)
        fail(name, "MPEG Layer-3 format header is too short (" + std::to_string(size) + " bytes)");
    if (le16(fmt + 18) != kMpegLayer3IdMpeg)
        fail(name, "MPEG Layer-3 format header has unknown id " + std::to_string(le16(fmt + 18)));

    WaveFormat f;
    f.encoding = WaveFormat::Encoding::Mp3;
    f.channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const std::uint32_t bytesPerSecond = le32(fmt + 8);
    if (f.channels < 1 || f.channels > 2)
        fail(name, "MP3 with " + std::to_string(f.channels) + " channels is not supported (1 or 2)");
    // The limit is tested before the cast, because the field can hold values up to 4294967295,
    // which an int cannot.
    const auto version = rate <= 48000 ? mpeg::versionForRate(static_cast<int>(rate)) : std::nullopt;
    if (!version)
        fail(name, "MP3 sample rate " + std::to_string(rate) + " Hz is not supported");
    f.sampleRate = static_cast<int>(rate);
    // Widened to 64 bits so that the multiplication cannot wrap. 7000 bytes per second give 7000 *
    // 8 / 1000 = 56 kbps; a fraction is cut off.
    const std::uint64_t kbps = static_cast<std::uint64_t>(bytesPerSecond) * 8 / 1000;
    // The limit of 1000 keeps the cast in range. An index of 0 is taken to mean that this MPEG
    // version has no such bit rate.
    if (kbps > 1000 || mpeg::bitrateIndex(*version, static_cast<int>(kbps)) == 0)
        fail(name, "MP3 bitrate " + std::to_string(kbps) + " kbps is not valid at " + std::to_string(rate) + " Hz");
    f.bitrateKbps = static_cast<int>(kbps);
    return f;
}

WaveFormat parsePcm(const std::uint8_t* fmt, std::uint32_t size, const std::string& name)
{
    if (size < 16)
        fail(name, "PCM format header is too short (" + std::to_string(size) + " bytes)");
    WaveFormat f;
    f.encoding = WaveFormat::Encoding::Pcm;
    f.channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const int blockAlign = le16(fmt + 12);
    f.bitsPerSample = le16(fmt + 14);
    if (f.channels < 1 || f.channels > 2)
        fail(name, "PCM with " + std::to_string(f.channels) + " channels is not supported (1 or 2)");
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
        fail(name, "PCM with " + std::to_string(f.bitsPerSample) + " bits per sample is not supported (8 or 16)");
    if (rate < 8000 || rate > 192000)
        fail(name, "PCM sample rate " + std::to_string(rate) + " Hz is not supported");
    // A block is one sample for each channel: 16 bit stereo needs 2 * 16 / 8 = 4 bytes. The byte
    // rate at offset 8 is not looked at, since makeWaveHeader works it out anew.
    if (blockAlign != f.channels * f.bitsPerSample / 8)
        fail(name, "PCM block size " + std::to_string(blockAlign) + " does not match its channels and bits");
    f.sampleRate = static_cast<int>(rate);
    return f;
}

}

std::string describe(const WaveFormat& f)
{
    const std::string channels = f.channels == 1 ? "mono"
        : f.channels == 2                        ? "stereo"
                                                 : std::to_string(f.channels) + " channels";
    const std::string rest = std::to_string(f.sampleRate) + " Hz " + channels;
    const std::string kbps = std::to_string(f.bitrateKbps) + " kbps ";
    const std::string bits = std::to_string(f.bitsPerSample) + " bit ";
    // There is no default case, so compilers can warn when a new encoding is not handled. A value
    // outside the enum reaches the return after the switch.
    switch (f.encoding) {
    case WaveFormat::Encoding::Mp3:
        return "MP3 " + kbps + rest;
    case WaveFormat::Encoding::Pcm:
        return "PCM " + bits + rest;
    case WaveFormat::Encoding::Flac:
        return "FLAC " + bits + rest;
    case WaveFormat::Encoding::Opus:
        return "Opus " + kbps + rest;
    case WaveFormat::Encoding::Vorbis:
        return "Vorbis " + kbps + rest;
    }
    return "unknown encoding " + rest;
}

WaveFormat parseTemplateFormat(std::span<const std::uint8_t> bytes, const std::string& name)
{
    const std::uint8_t* p = bytes.data();
    // The size test has to come first: the comparisons and the RIFF size below read the first 12
    // bytes.
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        fail(name, "not a RIFF WAVE file");

    // The RIFF size may overstate a truncated file; never look past either.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), 8 + static_cast<std::uint64_t>(le32(p + 4)));
    // The first chunk follows "RIFF", the size and "WAVE". Positions are 64 bits wide, so adding a
    // chunk size near 4 GiB cannot wrap back into the buffer.
    std::uint64_t pos = 12;
    // A chunk's id and size, 8 bytes, have to lie before `end`; fewer bytes left over end the
    // walk.
    while (pos + 8 <= end) {
        const std::uint32_t chunkSize = le32(p + pos + 4);
        if (std::memcmp(p + pos, "fmt ", 4) == 0) {
            // Only the fmt chunk has to fit. Another chunk that claims too much moves pos past
            // `end`, and the file is refused for having no fmt chunk.
            if (pos + 8 + chunkSize > end)
                fail(name, "fmt chunk runs past the end of the file");
            if (chunkSize < 16)
                fail(name, "fmt chunk is too short (" + std::to_string(chunkSize) + " bytes)");
            const std::uint8_t* fmt = p + pos + 8;
            const std::uint16_t tag = le16(fmt);
            if (tag == kTagMpegLayer3)
                return parseMp3(fmt, chunkSize, name);
            if (tag == kTagPcm)
                return parsePcm(fmt, chunkSize, name);
            fail(name, "unsupported format tag " + hex16(tag));
        }
        // Chunks are word aligned: an odd size is followed by a pad byte.
        pos += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1);
    }
    fail(name, "no fmt chunk");
}

WaveFormat readTemplateFormat(const std::filesystem::path& file)
{
    const std::string name = file.string();
    base::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        fail(name, std::string("cannot open: ") + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal came in before anything was read, which is no error: the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(name, std::string("cannot read: ") + std::strerror(errno));
        if (n == 0)
            break;
        // Tested before the bytes are added, so the buffer never holds more than the limit; a file
        // of exactly 16 MiB still passes.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxTemplateBytes)
            fail(name, "too large to be a template wave file");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return parseTemplateFormat(bytes, name);
}

// Every encoding but Mp3 takes the PCM branch, so the caller must pass only formats that belong in
// a WAV file, with at least one channel.
std::vector<std::uint8_t> makeWaveHeader(const WaveFormat& f, std::uint32_t dataBytes,
                                         std::span<const std::uint8_t> chunks)
{
    std::vector<std::uint8_t> fmt;
    const auto channels = static_cast<std::uint32_t>(f.channels);
    const auto rate = static_cast<std::uint32_t>(f.sampleRate);
    const bool mp3 = f.encoding == WaveFormat::Encoding::Mp3;
    if (mp3) {
        // The version matters only for the frame size below; a rate that has none is worked out as
        // MPEG-1.
        const auto version = mpeg::versionForRate(f.sampleRate).value_or(mpeg::Version::Mpeg1);
        put16(fmt, kTagMpegLayer3);
        put16(fmt, channels);
        put32(fmt, rate);
        // One kbps is exactly 125 bytes per second, so nothing is lost in the division: 56 kbps is
        // written as 7000, which parseMp3 turns back into 56.
        put32(fmt, static_cast<std::uint32_t>(f.bitrateKbps) * 1000 / 8);
        put16(fmt, 1);  // nBlockAlign
        put16(fmt, 0);  // wBitsPerSample
        put16(fmt, kMpegLayer3ExtraSize);
        put16(fmt, kMpegLayer3IdMpeg);
        put32(fmt, 2);  // fdwFlags: padding off, frames of constant size
        put16(fmt, static_cast<std::uint32_t>(mpeg::frameSize(version, f.bitrateKbps, f.sampleRate)));
        put16(fmt, 1);  // nFramesPerBlock
        put16(fmt, 0);  // nCodecDelay
    } else {
        const auto bits = static_cast<std::uint32_t>(f.bitsPerSample);
        // 24 bit stereo takes 2 * 24 / 8 = 6 bytes a frame, which at 48000 Hz makes 288000 bytes
        // per second.
        const std::uint32_t blockAlign = channels * bits / 8;
        const bool extensible = bits > 16;
        put16(fmt, extensible ? kTagExtensible : kTagPcm);
        put16(fmt, channels);
        put32(fmt, rate);
        put32(fmt, rate * blockAlign);
        put16(fmt, blockAlign);
        put16(fmt, bits);
        if (extensible) {
            put16(fmt, kExtensibleExtraSize);
            put16(fmt, bits);  // valid bits: all of them
            put32(fmt, channels == 1 ? kSpeakerFrontCenter : kSpeakersFrontLeftRight);
            // The extensible tag says nothing about the kind of sample; the subtype does. 32 bits
            // always means float here.
            if (bits == 32)
                fmt.insert(fmt.end(), std::begin(kSubtypeFloat), std::end(kSubtypeFloat));
            else
                fmt.insert(fmt.end(), std::begin(kSubtypePcm), std::end(kSubtypePcm));
        }
    }

    std::vector<std::uint8_t> out;
    putId(out, "RIFF");
    put32(out, 0);  // patched below
    putId(out, "WAVE");
    putId(out, "fmt ");
    // The contents are 16 bytes for plain PCM, 30 for MP3 and 40 for extensible, all even, so no
    // pad byte is needed.
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (mp3) {
        // Compressed wave data needs a fact chunk: the sample count, none yet.
        putId(out, "fact");
        put32(out, 4);
        put32(out, 0);
    } else if (f.bitsPerSample == 32) {
        // So does any data but integer PCM: here the frames the data holds.
        putId(out, "fact");
        put32(out, 4);
        // A float sample has 4 bytes: 8000 bytes of stereo data are 1000 frames.
        put32(out, dataBytes / (channels * 4u));
    }
    out.insert(out.end(), chunks.begin(), chunks.end());
    putId(out, "data");
    put32(out, dataBytes);
    // The RIFF size leaves out its own id and size field, hence the 8. A plain PCM header of 44
    // bytes with 1001 data bytes and no tags gives 36 + 1001 + 1 = 1038, the pad byte counted
    // although the caller has to write it.
    const std::uint64_t riffSize = out.size() - 8 + static_cast<std::uint64_t>(dataBytes) + (dataBytes & 1);
    // The field has 32 bits, so a larger sum is held at the maximum instead of wrapping to a small
    // size.
    const auto riff = static_cast<std::uint32_t>(std::min<std::uint64_t>(riffSize, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return out;
}

std::vector<std::uint8_t> makeTemplate(const WaveFormat& format)
{
    return makeWaveHeader(format, 0);
}

}
