/*
 * Plays one MIDI file through two synthesizers and reduces the two stereo buffers to a few
 * numbers. Both renderers turn the song into a list of frame-stamped messages with messages(),
 * then send what is due and render block by block until the song and its tail are done. compare()
 * pairs the buffers by index, so both must have the same sample rate, and ours must be rendered
 * with quantize set, since the FluidSynth side rounds its events to a grid in any case. writeWav()
 * stores a render for listening.
 */
#include "tests/engine/synth/FidelityKit.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/synth/Synthesizer.h"
#include "midi/MidiFile.h"
#include "tests/codec/ReferenceLoudness.h"

namespace velmora::synth::test {

namespace {

// The grid for FluidSynth events: they are rounded up to a multiple of this and applied just
// before the block that starts there.
constexpr int kFluidBlock = 64;

// The frame counts from the start of the song. The bytes hold a whole MIDI message, a sysex with
// its F0 and F7 around it.
struct TimedMessage {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<TimedMessage> messages(const midi::Song& song, int rate, bool quantize, int onlyChannel)
{
    std::vector<TimedMessage> out;
    for (midi::Event e : song.events) {
        // A sysex has no channel in its low nibble, so it passes whichever channel is asked for;
        // read as a channel, it would be 0 and be lost for 1 to 15.
        if (onlyChannel >= 0 && e.status != 0xF0 && static_cast<int>(e.status & 0x0F) != onlyChannel)
            continue;
        TimedMessage m;
        double exact = static_cast<double>(e.timeUs) * rate / 1e6;
        m.frame = static_cast<std::int64_t>(std::floor(exact));
        // Up, not down: frame 65 becomes (65 + 63) / 64 * 64 = 128, while 64 stays 64. No message
        // is played before its time.
        if (quantize)
            m.frame = (m.frame + kFluidBlock - 1) / kFluidBlock * kFluidBlock;
        if (e.status == 0xF0) {
            const auto& payload = song.sysex[e.sysex()];
            m.bytes.push_back(0xF0);
            m.bytes.insert(m.bytes.end(), payload.begin(), payload.end());
            m.bytes.push_back(0xF7);
        } else {
            m.bytes = {static_cast<std::uint8_t>(e.status), static_cast<std::uint8_t>(e.data1),
                       static_cast<std::uint8_t>(e.data2)};
            // Program change and channel pressure carry one data byte, so the third byte is
            // dropped.
            int type = e.status & 0xF0;
            if (type == 0xC0 || type == 0xD0)
                m.bytes.resize(2);
        }
        out.push_back(std::move(m));
    }
    return out;
}

// A song of 1.5 s with a tail of 2 s at 44100 Hz gives 154350 frames; a fraction of a frame is cut
// off.
std::int64_t totalFrames(const midi::Song& song, const RenderOptions& o)
{
    return static_cast<std::int64_t>((song.lengthUs / 1e6 + o.tailSeconds) * o.sampleRate);
}

// In-place radix-2 transform without scaling; the size must be a power of two. The first loop puts
// the input in bit-reversed order, and the second merges transforms of length 2, 4 and so on up to
// n.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // j runs through the bit-reversed values of i by adding one from the top bit down: for n = 8,
    // i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
    // back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        double angle = -2 * M_PI / static_cast<double>(len);
        std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// One spectrum for each full window. 2560 samples give two, at 0 and 512; fewer than 2048 give
// none, and a remainder too short for a window is left out.
std::vector<std::vector<double>> spectrogram(const std::vector<double>& mono)
{
    const int n = 2048, hop = 512;
    std::vector<double> window(n);
    for (int i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    std::vector<std::vector<double>> out;
    std::vector<std::complex<double>> buf(n);
    for (std::size_t start = 0; start + n <= mono.size(); start += hop) {
        for (int i = 0; i < n; ++i)
            buf[i] = mono[start + i] * window[i];
        fft(buf);
        std::vector<double> mag(n / 2 + 1);
        // The input is real, so the upper half of the transform mirrors the lower and 1025 bins
        // say it all.
        for (int k = 0; k <= n / 2; ++k)
            mag[k] = std::abs(buf[k]);
        out.push_back(std::move(mag));
    }
    return out;
}

double loudness(const Render& r)
{
    codec::test::ReferenceLoudness meter(r.sampleRate, 2, false);
    // The samples are interleaved stereo, so there are half as many frames as floats.
    meter.add(r.frames.data(), r.frames.size() / 2);
    return meter.integratedLufs();
}

}

// The font loaded last is kept between calls and matched by its path, so a series of renders with
// one font parses it once.
Render renderOurs(const std::filesystem::path& soundFont, const std::filesystem::path& midi, const RenderOptions& o)
{
    static std::shared_ptr<const SoundFont> cached;
    static std::filesystem::path cachedPath;
    if (!cached || cachedPath != soundFont) {
        cached = SoundFont::load(soundFont);
        cachedPath = soundFont;
    }
    midi::Song song = midi::readMidiFile(midi);
    Settings settings;
    settings.sampleRate = o.sampleRate;
    settings.simd = o.simd;
    Synthesizer synth(cached, settings);
    auto list = messages(song, o.sampleRate, o.quantize, o.onlyChannel);
    Render r;
    r.sampleRate = o.sampleRate;
    std::int64_t total = totalFrames(song, o);
    r.frames.assign(static_cast<std::size_t>(2 * total), 0.0f);
    std::size_t next = 0;
    for (std::int64_t done = 0; done < total;) {
        // The last block is cut to what remains: a total of 1200 with blocks of 512 gives 512, 512
        // and 176.
        int n = static_cast<int>(std::min<std::int64_t>(o.block, total - done));
        // Messages must be sent before the render() that covers them, with their offset in that
        // block: frame 700 in the block from 512 goes in at 188.
        while (next < list.size() && list[next].frame < done + n) {
            synth.send(list[next].frame - done, list[next].bytes.data(), list[next].bytes.size());
            ++next;
        }
        synth.render(r.frames.data() + 2 * done, n);
        done += n;
    }
    return r;
}

Render renderFluidSynth(const std::filesystem::path& soundFont, const std::filesystem::path& midi,
                        const RenderOptions& o)
{
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    // Declared before the synth so that it is destroyed after it: the synth must not outlive its
    // settings.
    std::unique_ptr<fluid_settings_t, void (*)(fluid_settings_t*)> settings(new_fluid_settings(),
                                                                            delete_fluid_settings);
    fluid_settings_setnum(settings.get(), "synth.sample-rate", o.sampleRate);
    // Both effects are turned off before the synth is made, so that the dry voices are compared;
    // renderOurs() sets no effect units either.
    fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
    fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
    std::unique_ptr<fluid_synth_t, void (*)(fluid_synth_t*)> synth(new_fluid_synth(settings.get()), delete_fluid_synth);
    if (fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
        throw std::runtime_error("FluidSynth cannot load " + soundFont.string());
    midi::Song song = midi::readMidiFile(midi);
    // Quantized whatever the options say, because messages are applied here only between blocks.
    auto list = messages(song, o.sampleRate, true, o.onlyChannel);
    Render r;
    r.sampleRate = o.sampleRate;
    // Whole blocks only, so this render can be up to 63 frames shorter than ours; compare() uses
    // the shorter length.
    std::int64_t total = totalFrames(song, o) / kFluidBlock * kFluidBlock;
    r.frames.assign(static_cast<std::size_t>(2 * total), 0.0f);
    std::size_t next = 0;
    fluid_synth_t* s = synth.get();
    for (std::int64_t done = 0; done < total; done += kFluidBlock) {
        for (; next < list.size() && list[next].frame <= done; ++next) {
            const auto& b = list[next].bytes;
            int ch = b[0] & 0x0F;
            switch (b[0] & 0xF0) {
            case 0x80:
                fluid_synth_noteoff(s, ch, b[1]);
                break;
            case 0x90:
                fluid_synth_noteon(s, ch, b[1], b[2]);
                break;
            case 0xA0:
                fluid_synth_key_pressure(s, ch, b[1], b[2]);
                break;
            case 0xB0:
                fluid_synth_cc(s, ch, b[1], b[2]);
                break;
            case 0xC0:
                fluid_synth_program_change(s, ch, b[1]);
                break;
            case 0xD0:
                fluid_synth_channel_pressure(s, ch, b[1]);
                break;
            case 0xE0:
                // The low seven bits come first: bytes 0x00 and 0x40 give 8192, the centre.
                fluid_synth_pitch_bend(s, ch, b[1] | b[2] << 7);
                break;
            case 0xF0:
                // FluidSynth wants the sysex without its F0 and F7, hence one byte in and two
                // fewer.
                fluid_synth_sysex(s, reinterpret_cast<const char*>(b.data()) + 1, static_cast<int>(b.size()) - 2,
                                  nullptr, nullptr, nullptr, 0);
                break;
            }
        }
        float* out = r.frames.data() + 2 * done;
        // Left starts at index 0 and right at 1 of the same buffer, both with a step of 2, which
        // interleaves them.
        fluid_synth_write_float(s, kFluidBlock, out, 0, 2, out, 1, 2);
    }
    return r;
}

Difference compare(const Render& ours, const Render& reference)
{
    std::size_t frames = std::min(ours.frames.size(), reference.frames.size()) / 2;
    std::vector<double> a(frames), b(frames);
    double ea = 0, eb = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        a[i] = 0.5 * (ours.frames[2 * i] + ours.frames[2 * i + 1]);
        b[i] = 0.5 * (reference.frames[2 * i] + reference.frames[2 * i + 1]);
        ea += a[i] * a[i];
        eb += b[i] * b[i];
    }
    Difference d;
    // The ratio of the RMS values: four times the energy in the reference gives a scale of 2, or
    // about 6 dB. If either side is silent there is nothing to match and the scale stays 1.
    double scale = ea > 0 && eb > 0 ? std::sqrt(eb / ea) : 1.0;
    d.levelMatchDb = 20 * std::log10(scale);
    for (double& x : a)
        x *= scale;
    auto sa = spectrogram(a), sb = spectrogram(b);
    double peak = 0;
    for (const auto& f : sb)
        for (double m : f)
            peak = std::max(peak, m);
    // 90 dB down is a factor of about 0.0000316 on the peak. The lower bound keeps the logarithms
    // finite when the reference is silent.
    double floorMag = std::max(peak * std::pow(10.0, -90.0 / 20.0), 1e-12);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t t = 0; t < std::min(sa.size(), sb.size()); ++t) {
        double fa = 0, fb = 0;
        for (std::size_t k = 0; k < sa[t].size(); ++k) {
            fa = std::max(fa, sa[t][k]);
            fb = std::max(fb, sb[t][k]);
        }
        // Silence in both would add zeros and flatter the mean. A frame where only one of them
        // sounds still counts.
        if (fa < floorMag && fb < floorMag)
            continue;
        for (std::size_t k = 0; k < sa[t].size(); ++k) {
            double x = 20 * std::log10(std::max(sa[t][k], floorMag));
            double y = 20 * std::log10(std::max(sb[t][k], floorMag));
            sum += std::fabs(x - y);
            ++count;
        }
    }
    d.spectralDb = count ? sum / static_cast<double>(count) : 0;
    // Taken from the stereo buffers as rendered, so the level match above does not hide a
    // difference in loudness.
    d.loudnessLu = loudness(ours) - loudness(reference);
    return d;
}

void writeWav(const std::filesystem::path& path, const Render& r, bool pcm16)
{
    std::ofstream out(path, std::ios::binary);
    // The numbers are written in the machine's own byte order, which is right for WAV on a
    // little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const int width = pcm16 ? 2 : 4;
    std::uint32_t bytes = static_cast<std::uint32_t>(r.frames.size() * width);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 is integer PCM, 3 is IEEE float.
    u16(pcm16 ? 1 : 3);
    u16(2);
    u32(static_cast<std::uint32_t>(r.sampleRate));
    u32(static_cast<std::uint32_t>(r.sampleRate * 2 * width));
    u16(static_cast<std::uint16_t>(2 * width));
    u16(static_cast<std::uint16_t>(8 * width));
    out.write("data", 4);
    u32(bytes);
    if (!pcm16) {
        out.write(reinterpret_cast<const char*>(r.frames.data()), bytes);
        return;
    }
    std::vector<std::int16_t> pcm(r.frames.size());
    // The upper limit is one step below 1.0, so full scale becomes 32767 and does not wrap around
    // to -32768; -1.0 fits as it is.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(r.frames[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

}
