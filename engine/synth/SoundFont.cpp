/*
 * Turns the bytes of a RIFF "sfbk" file into a SoundFont whose sample pool, zones and preset index
 * hold their own copies of the data. Loading maps the file and hands it to the parser, which first
 * only notes where each chunk lies, then reads samples, instruments and presets in that order,
 * because a zone's link is checked against the count of the level below it. Sample frames from
 * separate places in the file are laid out in one pool with silence between them. Malformed input
 * ends in a SoundFontError, so a caller gets either a complete font or an exception.
 */
#include "engine/synth/SoundFont.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/synth/VorbisSamples.h"

namespace velmora::synth {

namespace {

// Built byte by byte, so it works at unaligned addresses and on either byte order. The top byte is
// widened to unsigned first, since shifting a promoted int of 0x80 or more by 24 would reach the
// sign bit. The caller must have checked that four bytes are there.
std::uint32_t u32(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Reads the same two bytes as two's complement: FF FF is 65535 as u16 and -1 here.
std::int16_t s16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(u16(p));
}

// A view into the caller's bytes, not a copy. `found` tells a chunk that is absent from one that
// is present with size 0.
struct Chunk {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool found = false;
};

// Lets chunkSpan test whether a position looks like the start of a chunk.
bool knownId(const std::uint8_t* p, const std::uint8_t* end)
{
    static const char* ids[] = {"LIST", "smpl", "sm24", "phdr", "pbag", "pmod", "pgen", "inst",
                                "ibag", "imod", "igen", "shdr", "ifil", "isng", "INAM", "irom",
                                "iver", "ICRD", "IENG", "IPRD", "ICOP", "ICMT", "ISFT"};
    // The difference is signed: a guess one byte past the end gives -1 and counts as no match
    // instead of being read.
    if (end - p < 4)
        return false;
    for (const char* id : ids)
        if (std::memcmp(p, id, 4) == 0)
            return true;
    return false;
}

// Where the chunk after one of `size` bytes at `p` starts: after a pad
// byte when the size is odd, as RIFF has it, unless the writer left the
// pad out (some SF3 writers do) and the next chunk starts at once.
std::size_t chunkSpan(const std::uint8_t* p, std::size_t size, const std::uint8_t* end)
{
    std::size_t span = 8 + size;
    // With size 5 the header and data take 13 bytes, so the next chunk is expected at 14. Only
    // when 14 shows no known id and 13 does is the pad taken as left out; if both or neither
    // match, the standard padding is assumed.
    if ((size & 1) && !knownId(p + span + 1, end) && knownId(p + span, end))
        return span;
    return span + (size & 1);
}

// Runs work(0) ... work(n - 1) on a few threads; `work` must not throw.
void parallelFor(std::size_t n, const std::function<void(std::size_t)>& work)
{
    // As many as the processors this process may run on (not the
    // machine's), at most four: past that the threads mostly wait on each
    // other's page faults.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // If the affinity can't be read, the work runs on the calling thread alone.
    int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    unsigned threads = static_cast<unsigned>(std::clamp(usable, 1, 4));
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        // The atomic increment gives each index to exactly one thread, in no fixed order across
        // threads, so work(i) should write only to what belongs to i.
        for (std::size_t i = next++; i < n; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread works too. No more threads are started than
    // there are items, so n of 0 or 1 starts none.
    for (unsigned t = 1; t < threads && t < n; ++t)
        helpers.emplace_back(run);
    run();
    // The helpers use `next` and `work` by reference, so they must end before this function
    // returns. Joining also makes their results visible to the caller.
    for (std::thread& h : helpers)
        h.join();
}

// Names sit in fields of fixed width and may fill them without a closing zero, so the scan stops
// at n as well as at the first zero.
std::string fixedString(const std::uint8_t* p, std::size_t n)
{
    std::size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

}

// Reads the RIFF structure of one file into a SoundFont.
class SoundFontParser {
public:
    // `fd`: the file `bytes` maps, to read 16-bit frames from straight
    // into the pool (the mapping's pages of sample data are then never
    // touched, so they never count in this process's memory); -1: none.
    SoundFontParser(const std::uint8_t* bytes, std::size_t size, std::string name, int fd = -1)
        : bytes_(bytes)
        , size_(size)
        , name_(std::move(name))
        , fd_(fd)
    { }

    std::shared_ptr<SoundFont> parse()
    {
        auto font = std::make_shared<SoundFont>();
        font->name_ = name_;
        // The length test comes first, so the 12 header bytes are there before they are compared.
        // It also covers an empty file, which arrives as a null pointer with size 0.
        if (size_ < 12 || std::memcmp(bytes_, "RIFF", 4) != 0)
            fail("not a RIFF file");
        if (std::memcmp(bytes_ + 8, "sfbk", 4) != 0)
            fail("a RIFF file but not a SoundFont (no sfbk form)");
        // A declared size below the file's keeps trailing bytes out of the walk; one above it is
        // cut to the file. The sum is made in size_t so that a size near 4 GiB does not wrap in 32
        // bits.
        std::size_t riffEnd = std::min<std::size_t>(size_, 8 + std::size_t{u32(bytes_ + 4)});
        // Top level: three LIST chunks (INFO, sdta, pdta), in any order.
        for (std::size_t pos = 12; pos + 8 <= riffEnd;) {
            const std::uint8_t* p = bytes_ + pos;
            std::size_t size = u32(p + 4);
            if (pos + 8 + size > size_)
                fail("chunk '" + fixedString(p, 4) + "' runs past the end of the file (truncated?)");
            // A LIST's size includes its four-byte type, so the sub-chunks start 12 bytes in and
            // take size - 4.
            if (std::memcmp(p, "LIST", 4) == 0 && size >= 4)
                readList(fixedString(p + 8, 4), p + 12, size - 4);
            pos += chunkSpan(p, size, bytes_ + riffEnd);
        }
        // The readers below use these chunks' data pointers without testing them, so a missing one
        // has to stop the parse here.
        for (auto* c : {&phdr_, &pbag_, &pmod_, &pgen_, &inst_, &ibag_, &imod_, &igen_, &shdr_})
            if (!c->found)
                fail("the preset data lacks a '" + chunkName(c) + "' chunk");
        if (!smpl_.found)
            fail("no sample data (smpl chunk)");

        readSamples(*font);
        readInstruments(*font);
        readPresets(*font);
        // The index is sorted instead of the presets, which keep their order in the file.
        font->presetIndex_.resize(font->presets_.size());
        for (std::size_t i = 0; i < font->presetIndex_.size(); ++i)
            font->presetIndex_[i] = static_cast<int>(i);
        // SoundFont::find searches this order by halves, so both must compare bank first, then
        // program. The stable sort keeps presets with equal bank and program in file order, so the
        // first in the file is the one found.
        std::stable_sort(font->presetIndex_.begin(), font->presetIndex_.end(), [&](int a, int b) {
            const Preset& x = font->presets_[a];
            const Preset& y = font->presets_[b];
            return x.bank != y.bank ? x.bank < y.bank : x.program < y.program;
        });
        return font;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw SoundFontError("Cannot read the SoundFont " + name_ + ": " + what);
    }

    // Finds the name by the chunk's address, so `c` must point at one of these members and not at
    // a copy. The two arrays pair up by position.
    std::string chunkName(const Chunk* c) const
    {
        static const char* names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
        const Chunk* all[] = {&phdr_, &pbag_, &pmod_, &pgen_, &inst_, &ibag_, &imod_, &igen_, &shdr_};
        for (int i = 0; i < 9; ++i)
            if (all[i] == c)
                return names[i];
        return "?";
    }

    // Notes where the sub-chunks of one LIST lie without reading their records. If an id comes
    // twice, the later one replaces the earlier; unknown ids and list types are passed over.
    void readList(const std::string& type, const std::uint8_t* data, std::size_t size)
    {
        for (std::size_t pos = 0; pos + 8 <= size;) {
            const std::uint8_t* p = data + pos;
            std::string id = fixedString(p, 4);
            std::size_t len = u32(p + 4);
            // Later reads rely on this: a stored Chunk's size has been found to fit inside its
            // list.
            if (pos + 8 + len > size)
                fail("sub-chunk '" + id + "' of " + type + " runs past its list");
            Chunk c{p + 8, len, true};
            if (type == "sdta") {
                if (id == "smpl")
                    smpl_ = c;
                else if (id == "sm24")
                    sm24_ = c;
            } else if (type == "pdta") {
                const char* names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
                Chunk* all[] = {&phdr_, &pbag_, &pmod_, &pgen_, &inst_, &ibag_, &imod_, &igen_, &shdr_};
                for (int i = 0; i < 9; ++i)
                    if (id == names[i])
                        *all[i] = c;
            } else if (type == "INFO" && id == "ifil" && len >= 2) {
                // The first word of ifil is the major version, which readSamples uses to decide
                // whether sm24 counts.
                major_ = u16(p + 8);
            }
            pos += chunkSpan(p, len, data + size);
        }
    }

    // Returns the record count with the terminal record included: an shdr chunk of 138 bytes gives
    // 3 records, thus 2 samples. As at least one is required, callers can subtract 1 without
    // wrapping.
    std::size_t records(const Chunk& c, std::size_t recordSize, const char* what) const
    {
        if (c.size % recordSize != 0)
            fail(std::string("the '") + what + "' chunk's size is not a multiple of its record size");
        std::size_t n = c.size / recordSize;
        if (n < 1)
            fail(std::string("the '") + what + "' chunk has no terminal record");
        return n;
    }

    // Works in passes because the pool is allocated once, at its final size, and the length of a
    // compressed sample is known only after decoding: headers, decoding, layout, then copying.
    void readSamples(SoundFont& font)
    {
        std::size_t n = records(shdr_, 46, "shdr") - 1;  // the last is the terminal "EOS"
        std::size_t frames16 = smpl_.size / 2;
        // sm24 holds one extra low byte per 16-bit frame. If it is too short for that, or the
        // major version is 3 or more, it is ignored and the 16-bit data is used alone.
        bool has24 = sm24_.found && sm24_.size >= frames16 && major_ < 3;
        // First pass: headers and the pool's size.
        std::vector<Sample>& headers = font.sampleHeaders_;
        headers.resize(n);
        // Positions as the file gives them, before they are moved into the pool. For compressed
        // samples start and end are byte offsets into smpl; for the others they count 16-bit
        // frames.
        struct Raw {
            std::uint32_t start, end, loopStart, loopEnd;
            std::uint16_t type;
        };
        std::vector<Raw> raw(n);
        std::vector<std::vector<float>> decoded(n);
        std::size_t total = SoundFont::kPadding;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = shdr_.data + i * 46;
            Sample& s = headers[i];
            Raw& r = raw[i];
            s.name = fixedString(p, 20);
            r = {u32(p + 20), u32(p + 24), u32(p + 28), u32(p + 32), u16(p + 44)};
            s.sampleRate = static_cast<int>(u32(p + 36));
            s.originalPitch = p[40];
            s.pitchCorrection = static_cast<std::int8_t>(p[41]);
            s.rom = (r.type & 0x8000) != 0;
            if (s.originalPitch > 127)
                s.originalPitch = 60;  // 255: unpitched, played as middle C
            // Also catches rates too large for an int, which turn negative in the cast above.
            if (s.sampleRate <= 0)
                s.sampleRate = 44100;
            // A ROM sample keeps its header, so that the sample numbers in zones still fit, but
            // takes no frames. Its positions are not checked because nothing is read from them.
            if (s.rom) {
                // Not in the file: never played.
            } else if (r.type & 0x10) {
                if (r.end > smpl_.size || r.start > r.end)
                    fail("compressed sample '" + s.name + "' lies outside the sample data");
            } else {
                // Besides the upper bound, start must not pass end, as the unsigned end - start
                // used for the length would wrap to a huge count.
                if (r.end > frames16 || r.start > r.end)
                    fail("sample '" + s.name + "' lies outside the sample data");
            }
        }
        // Compressed samples decoded on every core (their lengths are known
        // only then).
        std::vector<std::string> failures(n);
        parallelFor(n, [&](std::size_t i) {
            if (headers[i].rom || !(raw[i].type & 0x10))
                return;
            // An exception leaving a helper thread would end the process, so the message is kept
            // by index and raised after the join. The sample reported is then the first bad one in
            // file order, whichever thread finished first.
            try {
                decoded[i] = decodeVorbis(smpl_.data + raw[i].start, raw[i].end - raw[i].start);
            } catch (const std::runtime_error& e) {
                failures[i] = e.what();
            }
        });
        for (std::size_t i = 0; i < n; ++i)
            if (!failures[i].empty())
                fail("sample '" + headers[i].name + "': " + failures[i]);
        // With padding P and samples of 100 and 50 frames, the first takes P to P + 100 and the
        // second starts at 2P + 100, so one stretch of silence lies between neighbours.
        for (std::size_t i = 0; i < n; ++i) {
            Sample& s = headers[i];
            std::size_t frames = s.rom ? 0 : (raw[i].type & 0x10) ? decoded[i].size() : raw[i].end - raw[i].start;
            s.start = static_cast<std::int64_t>(total);
            s.end = s.start + static_cast<std::int64_t>(frames);
            total += frames + SoundFont::kPadding;
        }
        total += SoundFont::kTailPadding;
        SoundFont::SamplePool& pool = font.samples_;
        bool compressed = false;
        for (std::size_t i = 0; i < n; ++i)
            compressed = compressed || (!headers[i].rom && (raw[i].type & 0x10));
        // The pool has one frame format for the whole font: a single playable compressed sample,
        // or usable 24-bit data, makes it float throughout. Otherwise 16-bit frames stay as they
        // are, at half the memory.
        const bool shortFrames = !has24 && !compressed;
        pool.allocate(total, shortFrames);
        // Silence before the first sample and after each one.
        auto silence = [&](std::size_t from) {
            if (shortFrames)
                std::fill(pool.shorts() + from, pool.shorts() + from + SoundFont::kPadding, std::int16_t{0});
            else
                std::fill(pool.floats() + from, pool.floats() + from + SoundFont::kPadding, 0.0f);
        };
        silence(0);
        for (std::size_t i = 0; i < n; ++i)
            silence(static_cast<std::size_t>(headers[i].end));
        // Each step clears kPadding frames, so kTailPadding must be a multiple of kPadding, or the
        // last step would write past the pool.
        for (std::size_t from = total - SoundFont::kTailPadding; from < total; from += SoundFont::kPadding)
            silence(from);
        const std::uint8_t* s16p = smpl_.data;
        // Copied on every core: the pool's pages are first touched here.
        parallelFor(n, [&](std::size_t i) {
            Sample& s = headers[i];
            Raw& r = raw[i];
            std::int64_t frames = s.end - s.start;
            if (s.rom)
                return;
            if (r.type & 0x10) {
                std::copy(decoded[i].begin(), decoded[i].end(), pool.floats() + s.start);
                // Swapping with an empty vector frees the decoded frames at once; clear() would
                // keep their memory until the whole font is read.
                std::vector<float>().swap(decoded[i]);
                // SF3 loops count frames from the sample's start.
                s.loopStart = s.start + r.loopStart;
                s.loopEnd = s.start + r.loopEnd;
            } else {
                // Widened before doubling, since twice a 32-bit frame number can exceed 32 bits.
                const std::uint8_t* src = s16p + 2 * std::size_t{r.start};
                if (shortFrames) {
                    std::int16_t* out = pool.shorts() + s.start;
                    // If reading stops partway, the whole sample is copied again from the mapping,
                    // so a partly filled range does no harm.
                    if (!readFrames(out, src, frames))
                        for (std::int64_t f = 0; f < frames; ++f)
                            out[f] = s16(src + 2 * f);
                } else if (has24) {
                    float* out = pool.floats() + s.start;
                    const std::uint8_t* lo = sm24_.data + r.start;
                    // The signed 16-bit part is the high end and the extra byte is added unsigned:
                    // -1 with 128 gives -256 + 128 = -128. Dividing by 2^23 brings the range to -1
                    // up to just under 1, and a float holds 24-bit values exactly.
                    for (std::int64_t f = 0; f < frames; ++f)
                        out[f] = static_cast<float>(s16(src + 2 * f) * 256 + lo[f]) * (1.0f / 8388608.0f);
                } else {
                    float* out = pool.floats() + s.start;
                    for (std::int64_t f = 0; f < frames; ++f)
                        out[f] = static_cast<float>(s16(src + 2 * f)) * (1.0f / 32768.0f);
                }
                // Here the file's loop points count from the start of the sample data, so the
                // sample's own start comes off: start 1000, loop 1200 and pool start 5000 give
                // 5200. Signed 64-bit arithmetic keeps a loop point before the start negative, for
                // the clamp below.
                s.loopStart = s.start + (static_cast<std::int64_t>(r.loopStart) - r.start);
                s.loopEnd = s.start + (static_cast<std::int64_t>(r.loopEnd) - r.start);
            }
            // A loop outside its sample is kept inside it.
            s.loopStart = std::clamp(s.loopStart, s.start, s.end);
            // Uses the loop start already clamped above as its lower bound, so an end before the
            // start gives an empty loop, not a negative one.
            s.loopEnd = std::clamp(s.loopEnd, s.loopStart, s.end);
        });
    }

    // 16-bit little-endian frames at `src` (within the mapping) read from
    // the file into `out`; false where they are to be copied instead.
    bool readFrames(std::int16_t* out, const std::uint8_t* src, std::int64_t frames) const
    {
        // The file's bytes go into the pool unchanged, which is right only where the processor is
        // little-endian too.
        if (fd_ < 0 || std::endian::native != std::endian::little)
            return false;
        auto* to = reinterpret_cast<char*>(out);
        std::size_t left = static_cast<std::size_t>(frames) * 2;
        // The mapping begins at the file's first byte, so a distance within it is also the file
        // offset.
        auto at = static_cast<off_t>(src - bytes_);
        while (left > 0) {
            // pread takes its offset as an argument and leaves the descriptor's position alone, so
            // the copying threads can share one descriptor. It may return fewer bytes than asked,
            // hence the loop.
            ssize_t n = ::pread(fd_, to, left, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;  // the mapping still holds them
            to += n;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads the bags [bagFrom, bagTo) of one preset or instrument into zones;
    // `linkGen` (InstrumentId or SampleId) ends a local zone.
    void readZones(const Chunk& bag, const Chunk& mod, const Chunk& gen, std::size_t bagFrom, std::size_t bagTo,
                   int linkGen, std::size_t linkCount, const std::string& owner, Zone& global, std::vector<Zone>& zones)
    {
        std::size_t bags = bag.size / 4;
        std::size_t gens = gen.size / 4;
        std::size_t mods = mod.size / 10;
        // bagTo must itself be an existing record, because a bag ends where the next one begins
        // and the loop reads bag b + 1.
        if (bagFrom > bagTo || bagTo >= bags)
            fail(owner + " has zone indices out of order or past the end of its bag list");
        for (std::size_t b = bagFrom; b < bagTo; ++b) {
            // A bag holds two 16-bit indices, its first generator and its first modulator. Bags
            // starting at generators 4 and 7 give the first one generators 4, 5 and 6.
            std::size_t g0 = u16(bag.data + 4 * b), g1 = u16(bag.data + 4 * (b + 1));
            std::size_t m0 = u16(bag.data + 4 * b + 2), m1 = u16(bag.data + 4 * (b + 1) + 2);
            if (g0 > g1 || g1 > gens || m0 > m1 || m1 > mods)
                fail(owner + " has generator or modulator indices out of order");
            Zone z;
            for (std::size_t g = g0; g < g1; ++g) {
                const std::uint8_t* p = gen.data + 4 * g;
                int op = u16(p);
                // A range packs two separate bytes, low then high, so it can't go through the
                // signed 16-bit path used for other generators.
                if (op == KeyRange) {
                    z.keyLo = p[2];
                    z.keyHi = p[3];
                    z.setMask |= std::uint64_t{1} << op;
                } else if (op == VelRange) {
                    z.velLo = p[2];
                    z.velHi = p[3];
                    z.setMask |= std::uint64_t{1} << op;
                } else if (op == linkGen) {
                    z.link = u16(p + 2);
                    break;  // anything after the link is ignored
                } else if (op < GenCount && op != InstrumentId && op != SampleId && op != InitialPitch) {
                    z.gens[op] = s16(p + 2);
                    // The mask records that the zone gave this generator, which the value alone
                    // can't show when it equals the default.
                    z.setMask |= std::uint64_t{1} << op;
                }
            }
            for (std::size_t m = m0; m < m1; ++m) {
                const std::uint8_t* p = mod.data + 10 * m;
                z.modulators.push_back({u16(p), u16(p + 2), s16(p + 4), u16(p + 6), u16(p + 8)});
            }
            // Index 0 is a real instrument or sample, so a missing link is told by a negative
            // value.
            if (z.link >= 0) {
                if (static_cast<std::size_t>(z.link) >= linkCount)
                    fail(owner + " refers to " + (linkGen == InstrumentId ? "instrument " : "sample ")
                         + std::to_string(z.link) + ", which does not exist");
                // A first bag that has a link lands here as an ordinary zone, and `global` is then
                // left as it was.
                zones.push_back(std::move(z));
            } else if (b == bagFrom) {
                global = std::move(z);
            }
            // A later zone without its link is ignored, as the format says.
        }
    }

    void readInstruments(SoundFont& font)
    {
        std::size_t n = records(inst_, 22, "inst") - 1;
        // These calls only check the sizes and the terminal record; readZones works out the counts
        // again.
        records(ibag_, 4, "ibag");
        records(imod_, 10, "imod");
        records(igen_, 4, "igen");
        font.instruments_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = inst_.data + i * 22;
            Instrument& ins = font.instruments_[i];
            ins.name = fixedString(p, 20);
            // The zones end where the next 22-byte record's bag index begins. For the last
            // instrument that is the terminal record, which is why it is required and left out of
            // n.
            readZones(ibag_, imod_, igen_, u16(p + 20), u16(p + 22 + 20), SampleId, font.sampleHeaders_.size(),
                      "instrument '" + ins.name + "'", ins.global, ins.zones);
        }
    }

    void readPresets(SoundFont& font)
    {
        std::size_t n = records(phdr_, 38, "phdr") - 1;
        records(pbag_, 4, "pbag");
        records(pmod_, 10, "pmod");
        records(pgen_, 4, "pgen");
        font.presets_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = phdr_.data + i * 38;
            Preset& pr = font.presets_[i];
            pr.name = fixedString(p, 20);
            pr.program = u16(p + 20);
            pr.bank = u16(p + 22);
            // As for instruments, the following 38-byte record gives the end of the range. The
            // link limit is the instrument count, so readInstruments must have run before.
            readZones(pbag_, pmod_, pgen_, u16(p + 24), u16(p + 38 + 24), InstrumentId, font.instruments_.size(),
                      "preset '" + pr.name + "'", pr.global, pr.zones);
        }
    }

    // Borrowed: the bytes must stay valid until parse() returns.
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::string name_;
    // Stays 2 when the file has no ifil chunk, which lets sm24 be used.
    int major_ = 2;
    Chunk smpl_, sm24_, phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
    // Borrowed as well; load() closes it after the parse.
    int fd_ = -1;
};

// With no descriptor, 16-bit frames are copied from `bytes`. The font keeps no pointer into them,
// so the caller may free them after the call.
std::shared_ptr<const SoundFont> SoundFont::fromBytes(const std::uint8_t* bytes, std::size_t size,
                                                      const std::string& name)
{
    return SoundFontParser(bytes, size, name).parse();
}

std::shared_ptr<const SoundFont> SoundFont::load(const std::filesystem::path& path)
{
    // Mapped, not copied: the presets are parsed from the mapping, and the
    // sample data is read once, into the pool.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SoundFontError("Cannot open the SoundFont " + path.string() + ": " + std::strerror(errno));
    // Closes the file on a normal return and on an exception alike. Being declared before `unmap`,
    // it is destroyed after it.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw SoundFontError("Cannot read the SoundFont " + path.string() + ": not a regular file");
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file goes straight to the parser, which reports
    // it as not a RIFF file.
    if (size == 0)
        return fromBytes(nullptr, 0, path.string());
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        throw SoundFontError("Cannot read the SoundFont " + path.string() + ": " + std::strerror(errno));
    ::madvise(map, size, MADV_WILLNEED);
    // The mapping must outlast parse(), as the chunks point into it; the returned font no longer
    // needs it.
    struct Unmap {
        void* map;
        std::size_t size;
        ~Unmap() { ::munmap(map, size); }
    } unmap{map, size};
    return SoundFontParser(static_cast<const std::uint8_t*>(map), size, path.string(), fd).parse();
}

// data_ is null if no mapping was made, and there is then nothing to release.
SoundFont::SamplePool::~SamplePool()
{
    if (data_)
        ::munmap(data_, bytes_);
}

// Call it once per pool, since data_ is the only record of the mapping to release.
void SoundFont::SamplePool::allocate(std::size_t frames, bool shortFrames)
{
    // 1000 frames take 2000 bytes as shorts and 4000 as floats. At least one byte is asked for
    // because mmap refuses zero.
    bytes_ = std::max<std::size_t>(frames * (shortFrames ? sizeof(std::int16_t) : sizeof(float)), 1);
    // Anonymous pages get their memory when first touched, so the copying threads bring them in,
    // not this call.
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    data_ = p;
    if (shortFrames)
        shorts_ = static_cast<std::int16_t*>(p);
    else
        floats_ = static_cast<float*>(p);
    size_ = frames;
}

const Preset* SoundFont::find(int bank, int program) const
{
    // Compares in the same order as the sort in parse(), bank before program; the search gives
    // wrong results if the two differ.
    auto it = std::lower_bound(presetIndex_.begin(), presetIndex_.end(), std::pair{bank, program},
                               [&](int i, const std::pair<int, int>& key) {
                                   const Preset& p = presets_[i];
                                   return p.bank != key.first ? p.bank < key.first : p.program < key.second;
                               });
    // lower_bound gives the first preset not below the key, which need not match: with (0, 0), (0,
    // 5) and (128, 0), asking for (0, 3) lands on (0, 5) and returns null. There is no fallback to
    // another bank or program.
    if (it == presetIndex_.end() || presets_[*it].bank != bank || presets_[*it].program != program)
        return nullptr;
    // Points into the font's own list, so it is valid only while the font is alive.
    return &presets_[*it];
}

}
