/*
 * Works out from a SoundFont 2 file's headers which sample words each preset can play and which
 * ones loading scans, without reading the samples. readSoundFontLayout walks the RIFF chunks,
 * notes where the samples lie and holds the preset data in memory. presetRanges then follows each
 * preset through its zones, instruments and their zones to the sample headers, and merge tidies
 * the ranges. The record tables point into that buffer, which lives only as long as the call; the
 * layout returned keeps none of them. Headers that contradict each other give no layout, and
 * OnDemandSamples::adoptRead then leaves the samples to be read whole.
 */
#include "engine/soundfont/SoundFontLayout.h"

#include "base/FileIo.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

namespace velmora::engine {

namespace {

// The SoundFont 2.04 headers: record sizes in bytes, and the generators
// that matter here.
constexpr std::size_t kPresetHeader = 38, kBag = 4, kModulator = 10, kGenerator = 4, kInstrument = 22,
                      kSampleHeader = 46;
// The first, in a preset's zone, names its instrument; the second, in an instrument's zone, names
// its sample. A zone without its link plays nothing itself.
constexpr std::uint16_t kInstrumentGen = 41, kSampleIdGen = 53;
// Words after each sample that the file must hold (zeros), and that the
// synthesizer's interpolation may read past the sample's end.
constexpr std::int64_t kGuardWords = 46;

// The address offsets, with the words each unit of them moves.
struct AddressGenerator {
    std::uint16_t id;
    std::int64_t scale;
};
// An amount of 2 moves an address by 2 words under generator 1, but by 65536 under generator 4.
constexpr AddressGenerator kAddressGenerators[] = {{0, 1},     {1, 1},      {2, 1},      {3, 1},
                                                   {4, 32768}, {12, 32768}, {45, 32768}, {50, 32768}};

bool movesAddresses(std::uint16_t generator)
{
    return std::any_of(std::begin(kAddressGenerators), std::end(kAddressGenerators),
                       [&](const AddressGenerator& g) { return g.id == generator; });
}

// Read byte by byte, since records of 38 or 46 bytes leave fields at addresses of any alignment.
std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Chunk {
    std::string_view id;
    std::uint64_t offset = 0;  // of its data
    std::uint32_t size = 0;
};

// The chunks one after another in [begin, end) of a buffer.
std::vector<Chunk> chunksIn(std::span<const std::uint8_t> data)
{
    std::vector<Chunk> chunks;
    for (std::uint64_t at = 0; at + 8 <= data.size();) {
        const std::uint32_t size = u32(data.data() + at + 4);
        // A chunk that runs past the buffer ends the list; those before it are kept.
        if (at + 8 + size > data.size())
            break;
        chunks.push_back({std::string_view(reinterpret_cast<const char*>(data.data() + at), 4), at + 8, size});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// One of the header lists, as records of `record` bytes.
struct Records {
    const std::uint8_t* data = nullptr;
    std::size_t count = 0;
    std::size_t record = 0;
    // Unchecked: callers compare the index with count first.
    const std::uint8_t* operator[](std::size_t i) const { return data + i * record; }
};

// A list the file lacks keeps a count of 0, so a zone that needs it is refused.
struct Headers {
    Records presets, presetBags, presetMods, presetGens, instruments, instrumentBags, instrumentMods, instrumentGens,
        samples;
};

// A zone: its generators and modulators, from a bag and the bag after it.
struct Zone {
    std::size_t firstGen = 0, endGen = 0, firstMod = 0, endMod = 0;
};

// A bag holds only where its zone starts; the next bag gives the end. Bags starting at generators
// 5 and 9 make a zone of 5 to 8, and the last bag serves only as an end. Nothing is returned when
// the bounds run backwards or past the tables.
std::optional<Zone> zone(const Records& bags, std::size_t bag, const Records& gens, const Records& mods)
{
    if (bag + 1 >= bags.count)
        return std::nullopt;
    Zone z{u16(bags[bag]), u16(bags[bag + 1]), u16(bags[bag] + 2), u16(bags[bag + 1] + 2)};
    if (z.firstGen > z.endGen || z.endGen > gens.count || z.firstMod > z.endMod || z.endMod > mods.count)
        return std::nullopt;
    return z;
}

// The first match in the zone counts. The amount comes back as raw 16 bits; Reach::add reads it as
// signed.
std::optional<std::uint16_t> generator(const Records& gens, const Zone& z, std::uint16_t id)
{
    for (std::size_t g = z.firstGen; g < z.endGen; ++g)
        if (u16(gens[g]) == id)
            return u16(gens[g] + 2);
    return std::nullopt;
}

// Bytes 2 and 3 of a modulator name the generator it changes.
bool modulatesAddresses(const Records& mods, const Zone& z)
{
    for (std::size_t m = z.firstMod; m < z.endMod; ++m)
        if (movesAddresses(u16(mods[m] + 2)))
            return true;
    return false;
}

// How far a zone's address offsets can move any of its sample's addresses,
// down and up, in words.
struct Reach {
    // down is never above 0 and up never below it.
    std::int64_t down = 0, up = 0;
    // Offsets of +100 and -40 give up 100 and down -40 rather than 60, as they may move different
    // addresses. Adding a global zone and then a zone of its own can therefore only widen the
    // reach.
    void add(const Records& gens, const Zone& z)
    {
        for (const AddressGenerator& address : kAddressGenerators)
            if (const auto amount = generator(gens, z, address.id)) {
                const std::int64_t words = static_cast<std::int16_t>(*amount) * address.scale;
                down += std::min<std::int64_t>(0, words);
                up += std::max<std::int64_t>(0, words);
            }
    }
};

// Cuts a range to the sample data. With 1000 words, -5 to 1200 becomes 0 to 1000, and 1100 to 1200
// becomes the empty 1000 to 1000, which merge drops.
WordRange clamped(std::int64_t first, std::int64_t end, std::uint32_t words)
{
    const auto clamp = [&](std::int64_t v) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, words));
    };
    return {clamp(first), clamp(end)};
}

struct SampleHeader {
    // Signed and 64 bits wide, so that an offset may take an address below zero before clamped
    // cuts it.
    std::int64_t start, end, loopStart, loopEnd;
};

SampleHeader sampleHeader(const Records& samples, std::size_t i)
{
    const std::uint8_t* r = samples[i];
    return {u32(r + 20), u32(r + 24), u32(r + 28), u32(r + 32)};
}

// Sorted, without overlaps.
void merge(std::vector<WordRange>& ranges)
{
    std::erase_if(ranges, [](const WordRange& r) { return r.first >= r.end; });
    std::sort(ranges.begin(), ranges.end(), [](const WordRange& a, const WordRange& b) { return a.first < b.first; });
    std::vector<WordRange> merged;
    for (const WordRange& r : ranges) {
        // Ranges that only touch are joined too: 0-10, 10-20 and 15-18 become 0-20. The max keeps
        // a range inside another from shortening it.
        if (!merged.empty() && r.first <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    ranges = std::move(merged);
}

// Every word a preset's zones can play; false when the headers do not hold together.
bool presetRanges(const Headers& h, std::size_t preset, std::uint32_t words, std::vector<WordRange>& ranges)
{
    // A preset's bags end where the next preset's begin, so the caller must not pass the last
    // record.
    const std::size_t firstBag = u16(h.presets[preset] + 24), endBag = u16(h.presets[preset + 1] + 24);
    if (firstBag > endBag)
        return false;
    for (std::size_t bag = firstBag; bag < endBag; ++bag) {
        const auto presetZone = zone(h.presetBags, bag, h.presetGens, h.presetMods);
        if (!presetZone)
            return false;
        const auto instrument = generator(h.presetGens, *presetZone, kInstrumentGen);
        if (!instrument)
            continue;  // the preset's global zone
        // The record after the instrument must exist as well, since it ends the instrument's bags.
        if (*instrument + 1u >= h.instruments.count)
            return false;
        const bool presetMoves = modulatesAddresses(h.presetMods, *presetZone);
        const std::size_t firstInstBag = u16(h.instruments[*instrument] + 20);
        const std::size_t endInstBag = u16(h.instruments[*instrument + 1] + 20);
        if (firstInstBag > endInstBag)
            return false;
        // Starts afresh for each instrument: a global zone applies only to the zones of its own
        // instrument.
        Reach global;
        bool globalMoves = false;
        for (std::size_t instBag = firstInstBag; instBag < endInstBag; ++instBag) {
            const auto z = zone(h.instrumentBags, instBag, h.instrumentGens, h.instrumentMods);
            if (!z)
                return false;
            const auto sample = generator(h.instrumentGens, *z, kSampleIdGen);
            if (!sample) {
                if (instBag == firstInstBag) {  // the instrument's global zone
                    global.add(h.instrumentGens, *z);
                    globalMoves = modulatesAddresses(h.instrumentMods, *z);
                }
                continue;
            }
            if (*sample >= h.samples.count)
                return false;
            // A modulator's effect on an address is not known before playing, so the zone is given
            // all the sample data.
            if (presetMoves || globalMoves || modulatesAddresses(h.instrumentMods, *z)) {
                ranges.push_back({0, words});
                continue;
            }
            // A copy, so that this zone's offsets do not carry over to the next.
            Reach reach = global;
            reach.add(h.instrumentGens, *z);
            const SampleHeader s = sampleHeader(h.samples, *sample);
            // Loop points count as well, as they may lie outside the sample. With start 1000, end
            // 5000, a loop inside and up 100, the range is 1000 to 5146.
            ranges.push_back(clamped(std::min({s.start, s.loopStart, s.loopEnd}) + reach.down,
                                     std::max({s.end, s.loopStart, s.loopEnd}) + kGuardWords + reach.up, words));
        }
    }
    return true;
}

// What loading scans of each sample: its loop, or the whole sample where
// the loop lies outside it or outside the data and is put back there.
std::vector<WordRange> scannedAtLoad(const Records& samples, std::uint32_t words)
{
    std::vector<WordRange> ranges;
    // The last sample header only ends the list.
    for (std::size_t i = 0; i + 1 < samples.count; ++i) {
        const SampleHeader s = sampleHeader(samples, i);
        ranges.push_back(clamped(std::min(s.loopStart, s.loopEnd), std::max(s.loopStart, s.loopEnd), words));
        // A loop past the sample's own end, but still within the data, does not count as outside.
        const auto outside = [&](std::int64_t at) { return at < s.start || at > words; };
        if (outside(s.loopStart) || outside(s.loopEnd))
            ranges.push_back(clamped(s.start, s.end + 1, words));
    }
    merge(ranges);
    return ranges;
}

}

std::optional<SoundFontLayout> readSoundFontLayout(int fd)
{
    std::uint8_t head[12];
    if (base::readAllAt(fd, 0, head, sizeof head) != 0 || std::memcmp(head, "RIFF", 4) != 0
        || std::memcmp(head + 8, "sfbk", 4) != 0)
        return std::nullopt;
    SoundFontLayout layout;
    std::vector<std::uint8_t> pdta;
    bool sampleData = false;
    // The top level, chunk by chunk: only the LIST headers are read.
    const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(u32(head + 4));
    for (std::uint64_t at = 12; at + 12 <= riffEnd;) {
        std::uint8_t chunk[12];
        if (base::readAllAt(fd, at, chunk, sizeof chunk) != 0)
            break;
        const std::uint32_t size = u32(chunk + 4);
        // The size includes the four bytes of the list's type; a smaller one would make size - 4
        // wrap below.
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            if (std::memcmp(chunk + 8, "sdta", 4) == 0) {
                // Only the sub-chunks' headers: the samples stay on disk.
                for (std::uint64_t sub = at + 12; sub + 8 <= at + 8 + size;) {
                    std::uint8_t subHead[8];
                    if (base::readAllAt(fd, sub, subHead, sizeof subHead) != 0)
                        return std::nullopt;
                    const std::uint32_t subSize = u32(subHead + 4);
                    if (std::memcmp(subHead, "smpl", 4) == 0) {
                        // Counted from the start of the file, as adoptRead compares it with the
                        // offset of FluidSynth's read.
                        layout.sampleDataOffset = sub + 8;
                        layout.sampleWords = subSize / 2;
                        sampleData = true;
                    } else if (std::memcmp(subHead, "sm24", 4) == 0) {
                        // adoptRead turns such a file down, so its samples are read whole.
                        layout.has24BitSamples = true;
                    }
                    sub += 8 + subSize + (subSize & 1);
                }
            } else if (std::memcmp(chunk + 8, "pdta", 4) == 0) {
                pdta.resize(size - 4);
                if (base::readAllAt(fd, at + 12, pdta.data(), pdta.size()) != 0)
                    return std::nullopt;
            }
        }
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    if (!sampleData || pdta.empty())
        return std::nullopt;

    Headers h;
    const std::pair<std::string_view, std::pair<Records*, std::size_t>> lists[] = {
        {"phdr", {&h.presets, kPresetHeader}},     {"pbag", {&h.presetBags, kBag}},
        {"pmod", {&h.presetMods, kModulator}},     {"pgen", {&h.presetGens, kGenerator}},
        {"inst", {&h.instruments, kInstrument}},   {"ibag", {&h.instrumentBags, kBag}},
        {"imod", {&h.instrumentMods, kModulator}}, {"igen", {&h.instrumentGens, kGenerator}},
        {"shdr", {&h.samples, kSampleHeader}}};
    // Chunks with other names are passed over, an incomplete record at a list's end is not
    // counted, and of two lists with one name the later stands.
    for (const Chunk& c : chunksIn(pdta))
        for (const auto& [id, list] : lists)
            if (c.id == id)
                *list.first = {pdta.data() + c.offset, c.size / list.second, list.second};
    // Presets and instruments each need a real record and the one that ends the list.
    if (h.presets.count < 2 || h.instruments.count < 2 || h.samples.count < 1)
        return std::nullopt;

    for (std::size_t p = 0; p + 1 < h.presets.count; ++p) {
        const int program = u16(h.presets[p] + 20), bank = u16(h.presets[p] + 22);
        // Presets with the same bank and program share one entry, so their ranges add up, and
        // merging has to wait until all are in.
        auto& ranges = layout.presets[presetKey(bank, program)];
        if (!presetRanges(h, p, layout.sampleWords, ranges))
            return std::nullopt;
    }
    for (auto& [key, ranges] : layout.presets)
        merge(ranges);
    layout.scannedAtLoad = scannedAtLoad(h.samples, layout.sampleWords);
    return layout;
}

}
