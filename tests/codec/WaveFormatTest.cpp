// Template header parsing: well-formed and broken byte fixtures.
#include "codec/WaveFormat.h"
#include "codec/Crc16.h"
#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

namespace velmora::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The declared size replaces only the size field, never the body, so a fixture can claim more
// bytes than it holds. Exactly four characters of id are copied, hence the blank in "fmt ".
Bytes chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt)
{
    Bytes b(id, id + 4);
    put32(b, declared.value_or(static_cast<std::uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    // An odd body gets a pad byte that its size leaves out: five bytes are declared as 5 but take
    // 8 + 5 + 1 = 14.
    if (body.size() & 1)
        b.push_back(0);
    return b;
}

// The RIFF size counts the WAVE mark and the chunks but not the first eight bytes: with only an
// empty data chunk it is 4 + 8 = 12 in a file of 20.
Bytes wave(const std::vector<Bytes>& chunks, std::optional<std::uint32_t> riffSize = std::nullopt)
{
    Bytes body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    put32(b, riffSize.value_or(static_cast<std::uint32_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The defaults parse as 56 kbps (7000 * 8 / 1000) at 24000 Hz in stereo; a case changes just the
// fields it is about, named in the order declared here.
struct Mp3Fmt {
    unsigned channels = 2;
    std::uint32_t rate = 24000;
    std::uint32_t bytesPerSecond = 7000;
    unsigned extraSize = 12;
    unsigned id = 1;
    // Set apart from extraSize so that the two can disagree. 30 bytes are the full header: 18 up
    // to and including the extra size, then the 12 it announces.
    std::size_t truncateTo = 30;
};

Bytes mp3Fmt(const Mp3Fmt& f)
{
    Bytes b;
    put16(b, 0x55);
    put16(b, f.channels);
    put32(b, f.rate);
    put32(b, f.bytesPerSecond);
    put16(b, 1);
    put16(b, 0);
    put16(b, f.extraSize);
    put16(b, f.id);
    put32(b, 2);
    put16(b, 168);
    put16(b, 1);
    put16(b, 1393);
    b.resize(f.truncateTo);
    return b;
}

// blockAlign is passed, not worked out, so that a case can get it wrong: stereo at 16 bits needs 2
// * 2 = 4.
Bytes pcmFmt(unsigned channels, std::uint32_t rate, unsigned bits, unsigned blockAlign, unsigned tag = 1)
{
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * blockAlign);
    put16(b, blockAlign);
    put16(b, bits);
    return b;
}

const Bytes kEmptyData = chunk("data", {});

// WaveFormat is filled by position, in another order than the arguments; the bits per sample stay
// 0 for MP3, as the bitrate does for PCM.
WaveFormat mp3(int kbps, int rate, int channels)
{
    return {WaveFormat::Encoding::Mp3, rate, channels, kbps, 0};
}
WaveFormat pcm(int bits, int rate, int channels)
{
    return {WaveFormat::Encoding::Pcm, rate, channels, 0, bits};
}

// What makeTemplate writes must parse back to the same format. The fixtures further down are built
// by hand, so they test the parser apart from the writer.
TEST(WaveFormat, WrittenTemplatesReadBackAsTheirFormat)
{
    for (const WaveFormat& f :
         {mp3(56, 24000, 2), mp3(56, 16000, 2), mp3(32, 16000, 2), mp3(32, 24000, 1), mp3(320, 48000, 2),
          mp3(8, 8000, 1), mp3(64, 12000, 2), pcm(16, 44100, 2), pcm(8, 8000, 1)})
        EXPECT_EQ(parseTemplateFormat(makeTemplate(f), "t.wav"), f) << describe(f);
}

TEST(WaveFormat, AcceptsWellFormedVariants)
{
    const struct {
        const char* what;
        Bytes bytes;
        WaveFormat format;
    } cases[] = {
        {"odd-sized chunk with its pad byte before fmt",
         wave({chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), chunk("fmt ", mp3Fmt({})), kEmptyData}), mp3(56, 24000, 2)},
        {"RIFF size larger than the file (cut short after fmt)",
         wave({chunk("fmt ", mp3Fmt({.channels = 1, .bytesPerSecond = 4000}))}, 100000), mp3(32, 24000, 1)},
        {"bytes per second rounding down to the bitrate",
         wave({chunk("fmt ", mp3Fmt({.rate = 16000, .bytesPerSecond = 4001})), kEmptyData}), mp3(32, 16000, 2)},
        {"longer Layer-3 header",
         wave({chunk("fmt ",
                     [] {
                         // Two zero bytes follow the known fields: 18 + 14 = 32. More extra bytes
                         // than the usual 12 must be accepted.
                         auto b = mp3Fmt({.extraSize = 14, .truncateTo = 32});
                         return b;
                     }()),
               kEmptyData}),
         mp3(56, 24000, 2)},
        {"PCM with an 18-byte fmt chunk",
         wave({chunk("fmt ",
                     [] {
                         auto b = pcmFmt(2, 22050, 16, 4);
                         // An extra size of 0 lengthens the 16-byte header to 18 bytes.
                         put16(b, 0);
                         return b;
                     }())}),
         pcm(16, 22050, 2)},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(parseTemplateFormat(c.bytes, "ok.wav"), c.format) << c.what;
        } catch (const FormatError& e) {
            // Caught here so that one refused case is reported by name and the rest still run.
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(WaveFormat, RejectsBrokenHeadersNamingTheFileAndTheFault)
{
    // Sizes near 2^32 catch sums that wrap: after the LIST header, at offset 20, adding 0xFFFFFFF0
    // in 32 bits gives 4, back inside the file. Bitrates are checked against the rate: 40000 * 8 /
    // 1000 = 320 kbps is refused at 24000 Hz, though the first test accepts it at 48000 Hz.
    const struct {
        Bytes bytes;
        const char* fault;
    } cases[] = {
        {{}, "not a RIFF WAVE file"},
        {Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF WAVE file"},
        {[] {
             auto b = wave({chunk("fmt ", mp3Fmt({}))});
             b[3] = 'X';
             return b;
         }(),
         "not a RIFF WAVE file"},
        {wave({kEmptyData}), "no fmt chunk"},
        {wave({chunk("LIST", {}, 0xFFFFFFF0u), chunk("fmt ", mp3Fmt({}))}), "no fmt chunk"},
        {wave({chunk("fmt ", mp3Fmt({}), 31)}), "fmt chunk runs past the end of the file"},
        {wave({chunk("fmt ", mp3Fmt({}), 0xFFFFFFFFu)}), "fmt chunk runs past the end of the file"},
        {wave({chunk("fmt ", Bytes(14, 0))}), "fmt chunk is too short (14 bytes)"},
        {wave({chunk("fmt ", pcmFmt(2, 22050, 16, 4, 2))}), "unsupported format tag 0x0002"},
        {wave({chunk("fmt ", pcmFmt(2, 22050, 16, 4, 0xFFFE))}), "unsupported format tag 0xFFFE"},
        {wave({chunk("fmt ", mp3Fmt({.extraSize = 0, .truncateTo = 18}))}), "MPEG Layer-3 format header is too short"},
        {wave({chunk("fmt ", mp3Fmt({.extraSize = 11}))}), "MPEG Layer-3 format header is too short"},
        {wave({chunk("fmt ", mp3Fmt({.id = 2}))}), "unknown id 2"},
        {wave({chunk("fmt ", mp3Fmt({.channels = 0}))}), "MP3 with 0 channels"},
        {wave({chunk("fmt ", mp3Fmt({.channels = 3}))}), "MP3 with 3 channels"},
        {wave({chunk("fmt ", mp3Fmt({.rate = 44101}))}), "MP3 sample rate 44101 Hz is not supported"},
        {wave({chunk("fmt ", mp3Fmt({.rate = 96000}))}), "MP3 sample rate 96000 Hz is not supported"},
        {wave({chunk("fmt ", mp3Fmt({.rate = 0}))}), "MP3 sample rate 0 Hz"},
        {wave({chunk("fmt ", mp3Fmt({.bytesPerSecond = 7125}))}), "MP3 bitrate 57 kbps is not valid at 24000 Hz"},
        {wave({chunk("fmt ", mp3Fmt({.bytesPerSecond = 40000}))}), "MP3 bitrate 320 kbps is not valid at 24000 Hz"},
        {wave({chunk("fmt ", mp3Fmt({.rate = 8000, .bytesPerSecond = 10000}))}),
         "MP3 bitrate 80 kbps is not valid at 8000 Hz"},
        {wave({chunk("fmt ", mp3Fmt({.rate = 48000, .bytesPerSecond = 1000}))}),
         "MP3 bitrate 8 kbps is not valid at 48000 Hz"},
        {wave({chunk("fmt ", mp3Fmt({.bytesPerSecond = 0xFFFFFFFFu}))}), "is not valid at 24000 Hz"},
        {wave({chunk("fmt ", pcmFmt(2, 22050, 24, 6))}), "PCM with 24 bits per sample is not supported"},
        {wave({chunk("fmt ", pcmFmt(3, 22050, 16, 6))}), "PCM with 3 channels"},
        {wave({chunk("fmt ", pcmFmt(2, 22050, 16, 2))}), "PCM block size 2 does not match"},
        {wave({chunk("fmt ", pcmFmt(1, 1000, 16, 2))}), "PCM sample rate 1000 Hz is not supported"},
    };
    for (const auto& c : cases) {
        try {
            const WaveFormat f = parseTemplateFormat(c.bytes, "2.wav");
            ADD_FAILURE() << "accepted as " << describe(f) << ", expected: " << c.fault;
        } catch (const FormatError& e) {
            const std::string message = e.what();
            // rfind from position 0 can match only at the start, so the file's name must lead the
            // message; the fault may stand anywhere in it.
            EXPECT_EQ(message.rfind("2.wav: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

// Every prefix and many random corruptions of a real template must either
// parse or throw FormatError; under the sanitizer build this also shows the
// parser never reads outside the buffer.
TEST(WaveFormat, SurvivesTruncationAndCorruption)
{
    const Bytes good =
        wave({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", mp3Fmt({})), chunk("fact", Bytes(4, 0)), kEmptyData});
    // Only FormatError is swallowed: any other exception leaves the lambda and fails the test.
    auto survives = [](const Bytes& bytes) {
        try {
            parseTemplateFormat(bytes, "f.wav");
        } catch (const FormatError&) { }
    };
    for (std::size_t n = 0; n <= good.size(); ++n)
        survives(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    // The fixed seed gives the same corruptions on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes = good;
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // The new length lies between 0 and the old one, so this only ever cuts.
        bytes.resize(random() % (bytes.size() + 1));
        survives(bytes);
    }
}

TEST(WaveFormat, ReadingAFileReportsSystemErrorsWithItsName)
{
    const auto dir = velmora::test::scratchDir();
    // A directory can be opened but not read, which reaches the second kind of error.
    const struct {
        std::filesystem::path file;
        const char* fault;
    } cases[] = {
        {dir / "absent.wav", "cannot open: No such file or directory"},
        {dir, "cannot read: Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            readTemplateFormat(c.file);
            ADD_FAILURE() << c.file << " was read";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.file.string() + ": " + c.fault);
        }
    }
    const auto file = dir / "3.wav";
    const Bytes bytes = makeTemplate(mp3(32, 16000, 2));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    EXPECT_EQ(readTemplateFormat(file), mp3(32, 16000, 2));
}

TEST(Crc16, MatchesTheStandardCheckValue)
{
    // CRC-16/ARC of "123456789", the variant MP3 Info tags use.
    const std::string text = "123456789";
    Crc16 crc;
    // size() leaves out the closing null, which is not part of the check text.
    crc.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(crc.value(), 0xBB3D);
}

}
}
