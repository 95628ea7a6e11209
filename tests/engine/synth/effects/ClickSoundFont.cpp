/*
 * Builds a SoundFont in memory and writes it in one go. For each preset, writeClickSoundFont
 * appends the sample to one pool and a record to each of several tables, which refer to each other
 * by index: preset, bag, instrument and sample all share the number p, while igenCount and start
 * track the positions that grow at another pace. Terminal records then close the tables, and chunk
 * and list wrap everything from the inside out, since a chunk's size must be known before its
 * header is written.
 */
#include "tests/engine/synth/effects/ClickSoundFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velmora::synth::analysis {

namespace {

using Bytes = std::vector<char>;

// Low byte first, as RIFF requires, whatever the machine's byte order. Negative values come out in
// two's complement: -500 is 0xFE0C, written 0C FE.
void put16(Bytes& b, int v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, static_cast<int>(v & 0xFFFF));
    put16(b, static_cast<int>(v >> 16));
}

// The field is always 20 bytes, filled up with zeros. Copying at most 19 characters keeps the last
// byte zero and cuts longer names.
void putName(Bytes& b, const char* name)
{
    char field[20] = {};
    std::strncpy(field, name, 19);
    b.insert(b.end(), field, field + 20);
}

// `id` must have four characters. The size counts the body alone, while an odd body gets a padding
// byte outside that count, so that the next chunk starts at an even offset.
Bytes chunk(const char* id, const Bytes& body)
{
    Bytes b(id, id + 4);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2)
        b.push_back(0);
    return b;
}

// The type is part of the body, so the size written by chunk() includes its four bytes.
Bytes list(const char* type, const std::vector<Bytes>& chunks)
{
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}

// Generator numbers of the SoundFont 2 format.
enum Generator {
    kChorusSend = 15,
    kReverbSend = 16,
    kPan = 17,
    kInstrument = 41,
    kSampleId = 53,
    kSampleModes = 54,
    kRootKey = 58,
};

std::vector<std::int16_t> presetSample(int preset, int sampleRate, const std::vector<float>& music)
{
    std::vector<std::int16_t> s;
    if (preset == kMusic) {
        // Scaling by 32767 keeps both ends in 16 bits: 1 gives 32767 and -1 gives -32767. The
        // clamp stops louder input from wrapping.
        for (float v : music)
            s.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    } else if (preset == kSingleClick) {
        // The click is the last of 65 samples, so the sample ends right on it.
        s.assign(kClickOffset + 1, 0);
        s[kClickOffset] = 32767;
    } else {
        s.resize(static_cast<std::size_t>(10 * sampleRate));
        std::uint32_t state = 12345;
        for (std::int16_t& v : s) {
            state = state * 1664525u + 1013904223u;
            // The top 16 bits, 0 to 65535, become 0 to 16383 and then -8192 to 8191.
            v = static_cast<std::int16_t>(static_cast<int>(state >> 16) / 4 - 8192);
        }
    }
    return s;
}

}

void writeClickSoundFont(const std::string& path, int sampleRate, const std::vector<float>& music)
{
    const int kPresets = music.empty() ? 2 : 3;
    Bytes smpl, phdr, pbag, pgen, inst, ibag, igen, shdr;
    // No modulators are used, so these tables hold just their terminal record of ten zero bytes,
    // and each bag's modulator index is 0.
    Bytes pmod(10, 0), imod(10, 0);
    std::uint32_t start = 0;
    int igenCount = 0;
    for (int p = 0; p < kPresets; ++p) {
        const std::vector<std::int16_t> samples = presetSample(p, sampleRate, music);
        for (std::int16_t v : samples)
            put16(smpl, v);
        for (int i = 0; i < 46; ++i)  // the format's guard points
            put16(smpl, 0);

        const std::string name = "click" + std::to_string(p);
        putName(phdr, name.c_str());
        put16(phdr, p);
        put16(phdr, 0);
        put16(phdr, p);  // its one bag
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        put16(pbag, p);  // one generator each
        put16(pbag, 0);
        put16(pgen, kInstrument);
        put16(pgen, p);

        putName(inst, name.c_str());
        put16(inst, p);
        // The index of this instrument's first generator, taken before the loop below adds six: 0,
        // 6, 12.
        put16(ibag, igenCount);
        put16(ibag, 0);
        // The format wants the sample number last in its zone. Sends are in tenths of a percent,
        // so 1000 is the whole signal.
        for (auto [gen, amount] : {std::pair{kReverbSend, 1000},
                                   {kChorusSend, 1000},
                                   {kPan, -500},
                                   {kRootKey, 60},
                                   {kSampleModes, 0},
                                   {kSampleId, p}}) {
            put16(igen, gen);
            put16(igen, amount);
            ++igenCount;
        }

        putName(shdr, name.c_str());
        const std::uint32_t end = start + static_cast<std::uint32_t>(samples.size());
        // Positions count samples in the whole pool, not bytes. The loop points span the sample
        // but have no effect with sample mode 0.
        put32(shdr, start);
        put32(shdr, end);
        put32(shdr, start);
        put32(shdr, end);
        put32(shdr, static_cast<std::uint32_t>(sampleRate));
        shdr.push_back(60);
        shdr.push_back(0);
        put16(shdr, 0);
        put16(shdr, 1);  // mono
        // Skips the guard points: the click ends at 65, so the noise starts at 111.
        start = end + 46;
    }
    // The terminal records.
    putName(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    // A record's bags run up to the next record's first bag, so this index is what closes the last
    // preset. The other terminal records do the same for their tables.
    put16(phdr, kPresets);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put16(pbag, kPresets);
    put16(pbag, 0);
    put32(pgen, 0);
    putName(inst, "EOI");
    put16(inst, kPresets);
    put16(ibag, igenCount);
    put16(ibag, 0);
    put32(igen, 0);
    putName(shdr, "EOS");
    // Completes the 46-byte record after its 20-byte name.
    shdr.insert(shdr.end(), 26, 0);

    Bytes ifil;
    put16(ifil, 2);
    put16(ifil, 1);
    const Bytes isng{'E', 'M', 'U', '8', '0', '0', '0', 0};
    const Bytes inam{'c', 'l', 'i', 'c', 'k', 's', 0, 0};
    // The form type comes first, then the three lists; the format fixes their order and that of
    // the nine tables in the last one.
    Bytes body{'s', 'f', 'b', 'k'};
    for (const Bytes& l :
         {list("INFO", {chunk("ifil", ifil), chunk("isng", isng), chunk("INAM", inam)}),
          list("sdta", {chunk("smpl", smpl)}),
          list("pdta",
               {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod), chunk("pgen", pgen), chunk("inst", inst),
                chunk("ibag", ibag), chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)})})
        body.insert(body.end(), l.begin(), l.end());
    const Bytes file = chunk("RIFF", body);
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // A path that cannot be opened leaves the stream failed as well, so this check covers opening
    // and writing.
    if (!out)
        throw std::runtime_error("Cannot write the measuring SoundFont " + path);
}

}
