/*
 * Serializes a FontLayout into the bytes of a SoundFont 2 file. Each chunk is collected in its own
 * Bytes buffer, and the buffers are then nested into the INFO, sdta and pdta lists inside one RIFF
 * chunk. Presets and instruments refer to their zones, and zones to their generators and
 * modulators, by running index, so the counters must advance with every record written.
 * makeSoundFont() passes the result through the real parser.
 */
#include "tests/engine/synth/SoundFontBuilder.h"

#include <cstring>
#include <string>

namespace velmora::synth::test {

namespace {

class Bytes {
public:
    void u8(int v) { b.push_back(static_cast<std::uint8_t>(v)); }
    // Little-endian, low byte first: 0x1234 is written as 34 12, and -2 as FE FF.
    void u16(int v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<int>(v & 0xFFFF));
        u16(static_cast<int>(v >> 16));
    }
    // A field of exactly n bytes: shorter text is padded with zeros, longer text is cut.
    void text(const char* s, std::size_t n)
    {
        std::size_t len = std::strlen(s);
        for (std::size_t i = 0; i < n; ++i)
            u8(i < len ? s[i] : 0);
    }
    void chunk(const char* id, const Bytes& body)
    {
        text(id, 4);
        u32(static_cast<std::uint32_t>(body.b.size()));
        b.insert(b.end(), body.b.begin(), body.b.end());
        // Chunks start at even offsets. The pad byte is not part of the stated size: a body of 5
        // bytes says 5 and takes 6.
        if (body.b.size() & 1)
            u8(0);
    }
    void list(const char* type, const Bytes& body)
    {
        Bytes l;
        l.text(type, 4);
        l.b.insert(l.b.end(), body.b.begin(), body.b.end());
        chunk("LIST", l);
    }
    std::vector<std::uint8_t> b;
};

// One record of four bytes. Negative amounts go in as two's complement: -200 becomes 0xFF38.
void gen(Bytes& g, int op, int amount)
{
    g.u16(op);
    g.u16(amount & 0xFFFF);
}

void mod(Bytes& m, const Modulator& x)
{
    m.u16(x.source);
    m.u16(x.destination);
    m.u16(x.amount & 0xFFFF);
    m.u16(x.amountSource);
    m.u16(x.transform);
}

}

std::vector<std::uint8_t> buildSoundFont(const FontLayout& layout)
{
    Bytes info, ifil;
    ifil.u16(2);
    ifil.u16(4);
    info.chunk("ifil", ifil);
    Bytes name;
    name.text("Test", 8);
    info.chunk("INAM", name);

    Bytes sdta, smpl;
    for (std::int16_t s : layout.sample)
        smpl.u16(s);
    // The format asks for at least 46 zero frames after a sample. The sample header's end does not
    // include them.
    for (int i = 0; i < 46; ++i)
        smpl.u16(0);
    sdta.chunk("smpl", smpl);
    if (!layout.low24.empty()) {
        Bytes sm24;
        for (std::uint8_t b : layout.low24)
            sm24.u8(b);
        // The same padding, so that sm24 has one byte for each frame of smpl, given one low byte
        // per sample in the layout.
        for (int i = 0; i < 46; ++i)
            sm24.u8(0);
        sdta.chunk("sm24", sm24);
    }

    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    int bag = 0, gens = 0, mods = 0;
    for (const PresetLayout& p : layout.presets) {
        phdr.text("Preset", 20);
        phdr.u16(p.program);
        phdr.u16(p.bank);
        // The index of the preset's first zone; its zones end where the next record's begin.
        phdr.u16(bag);
        phdr.u32(0);
        phdr.u32(0);
        phdr.u32(0);
        pbag.u16(gens);
        pbag.u16(mods);
        ++bag;
        for (auto [op, amount] : p.gens) {
            gen(pgen, op, amount);
            ++gens;
        }
        // The instrument must be the last generator of a preset zone.
        gen(pgen, InstrumentId, p.instrument);
        ++gens;
        for (const Modulator& m : p.modulators) {
            mod(pmod, m);
            ++mods;
        }
    }
    // The closing record exists for its zone index, which marks the end of the last preset's
    // zones. The bag, modulator and generator lists are closed in the same way.
    phdr.text("EOP", 20);
    for (int i = 0; i < 3; ++i)
        phdr.u16(i == 2 ? bag : 0);
    for (int i = 0; i < 3; ++i)
        phdr.u32(0);
    pbag.u16(gens);
    pbag.u16(mods);
    gen(pgen, 0, 0);
    pmod.b.resize(pmod.b.size() + 10, 0);

    // Instruments index their own chunks, so counting starts again at zero.
    bag = gens = mods = 0;
    for (const InstrumentLayout& ins : layout.instruments) {
        inst.text("Instrument", 20);
        inst.u16(bag);
        // A global zone comes first and has no SampleId, which is what tells it from the others.
        if (!ins.globalGens.empty()) {
            ibag.u16(gens);
            ibag.u16(mods);
            ++bag;
            for (auto [op, amount] : ins.globalGens) {
                gen(igen, op, amount);
                ++gens;
            }
        }
        for (const ZoneLayout& z : ins.zones) {
            ibag.u16(gens);
            ibag.u16(mods);
            ++bag;
            for (auto [op, amount] : z.gens) {
                gen(igen, op, amount);
                ++gens;
            }
            // Must come last in the zone; 0 is the one sample in the file.
            gen(igen, SampleId, 0);
            ++gens;
            for (const Modulator& m : z.modulators) {
                mod(imod, m);
                ++mods;
            }
        }
    }
    inst.text("EOI", 20);
    inst.u16(bag);
    ibag.u16(gens);
    ibag.u16(mods);
    gen(igen, 0, 0);
    imod.b.resize(imod.b.size() + 10, 0);

    shdr.text("Sample", 20);
    shdr.u32(0);
    // The sample starts at frame 0 of the data, so its length is also its end and the loop points
    // need no offset.
    shdr.u32(static_cast<std::uint32_t>(layout.sample.size()));
    shdr.u32(layout.loopStart);
    shdr.u32(layout.loopEnd);
    shdr.u32(static_cast<std::uint32_t>(layout.sampleRate));
    shdr.u8(layout.rootKey);
    shdr.u8(0);
    shdr.u16(0);
    shdr.u16(1);  // mono
    shdr.text("EOS", 20);
    shdr.b.resize(shdr.b.size() + 26, 0);

    Bytes pdta;
    pdta.chunk("phdr", phdr);
    pdta.chunk("pbag", pbag);
    pdta.chunk("pmod", pmod);
    pdta.chunk("pgen", pgen);
    pdta.chunk("inst", inst);
    pdta.chunk("ibag", ibag);
    pdta.chunk("imod", imod);
    pdta.chunk("igen", igen);
    pdta.chunk("shdr", shdr);

    Bytes body;
    body.text("sfbk", 4);
    body.list("INFO", info);
    body.list("sdta", sdta);
    body.list("pdta", pdta);
    Bytes file;
    file.chunk("RIFF", body);
    return file.b;
}

std::shared_ptr<const SoundFont> makeSoundFont(const FontLayout& layout)
{
    auto bytes = buildSoundFont(layout);
    return SoundFont::fromBytes(bytes.data(), bytes.size(), "test.sf2");
}

FontLayout constantFont(std::int16_t value, std::uint32_t frames)
{
    FontLayout f;
    f.sample.assign(frames, value);
    // With 4096 frames the loop runs from 1024 to 2048.
    f.loopStart = frames / 4;
    f.loopEnd = frames / 2;
    InstrumentLayout ins;
    ins.zones.push_back({{{SampleModes, 1}}, {}});
    f.instruments.push_back(ins);
    // The defaults are what is wanted: bank 0, program 0, instrument 0.
    f.presets.push_back({});
    return f;
}

}
