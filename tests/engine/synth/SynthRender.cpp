// synth-render SOUNDFONT MIDI OUT.wav [portable|sse2|avx2]: renders a MIDI
// file through this synthesizer straight to a 16-bit WAV file, a block at a
// time, as fluidsynth -F does: what the two are timed by. Links nothing but
// the synthesizer and the MIDI reader.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/synth/Synthesizer.h"
#include "midi/MidiFile.h"

using namespace velmora;
using namespace velmora::synth;

namespace {

// Turns the song into a list of byte messages stamped with output frames, then feeds them to the
// synthesizer block by block while its float output is rounded to 16 bits and written out. The WAV
// header goes first, so the length is fixed before any sound is rendered.
struct TimedMessage {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<TimedMessage> messages(const midi::Song& song, int rate)
{
    std::vector<TimedMessage> out;
    for (midi::Event e : song.events) {
        // Multiplying before dividing drops the fraction just once, at the end: 500000 us at 44100
        // Hz gives frame 22050.
        TimedMessage m{e.timeUs * rate / 1000000, {}};
        if (e.status == 0xF0) {
            // The event leads to its payload in the song's own table, and the F0 and F7 around it
            // are put on here.
            const auto& payload = song.sysex[e.sysex()];
            m.bytes.push_back(0xF0);
            m.bytes.insert(m.bytes.end(), payload.begin(), payload.end());
            m.bytes.push_back(0xF7);
        } else {
            m.bytes = {static_cast<std::uint8_t>(e.status), static_cast<std::uint8_t>(e.data1),
                       static_cast<std::uint8_t>(e.data2)};
        }
        out.push_back(std::move(m));
    }
    return out;
}

void renderToWav16(const std::filesystem::path& soundFont, const std::filesystem::path& midi,
                   const std::filesystem::path& path, std::optional<SimdPath> simd)
{
    auto font = SoundFont::load(soundFont);
    midi::Song song = midi::readMidiFile(midi);
    Settings settings;
    settings.simd = simd;
    Synthesizer synth(font, settings);
    struct {
        int sampleRate = 44100;
        double tailSeconds = 2.0;
    } o;
    auto list = messages(song, o.sampleRate);
    // The two extra seconds let the last notes die away: a 10 s song gives 529200 frames.
    std::int64_t total = static_cast<std::int64_t>((song.lengthUs / 1e6 + o.tailSeconds) * o.sampleRate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::uint32_t bytes = static_cast<std::uint32_t>(total * 4);
    out.write("RIFF", 4);
    // The 36 bytes are what follows this field besides the samples: 4 for WAVE, 24 for the format
    // chunk, 8 for the data chunk's header.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    constexpr int kBlock = 4096;
    std::vector<float> buf(2 * kBlock);
    std::vector<std::int16_t> pcm(2 * kBlock);
    std::size_t next = 0;
    for (std::int64_t done = 0; done < total;) {
        int n = static_cast<int>(std::min<std::int64_t>(kBlock, total - done));
        // Messages must be queued before the block they fall in is rendered, at an offset from its
        // start: frame 5000 goes with the second block at 904. The list has to be in time order,
        // since next never moves back.
        while (next < list.size() && list[next].frame < done + n) {
            synth.send(list[next].frame - done, list[next].bytes.data(), list[next].bytes.size());
            ++next;
        }
        synth.render(buf.data(), n);
        for (int i = 0; i < 2 * n; ++i) {
            // Full scale 1.0 becomes 32768, one too many for 16 bits, hence the clamp. The cast
            // cuts towards zero, so adding half away from zero rounds to the nearest, and 32767.5
            // still ends as 32767.
            float x = std::clamp(buf[i] * 32768.0f, -32768.0f, 32767.0f);
            pcm[i] = static_cast<std::int16_t>(x + (x >= 0 ? 0.5f : -0.5f));
        }
        out.write(reinterpret_cast<const char*>(pcm.data()), 4 * n);
        done += n;
    }
}

}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: synth-render SOUNDFONT MIDI OUT.wav [portable|sse2|avx2]\n");
        return 2;
    }
    std::optional<SimdPath> simd;
    if (argc >= 5) {
        std::string p = argv[4];
        simd = p == "portable" ? SimdPath::Portable : p == "sse2" ? SimdPath::Sse2 : SimdPath::Avx2;
    }
    try {
        renderToWav16(argv[1], argv[2], argv[3], simd);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
