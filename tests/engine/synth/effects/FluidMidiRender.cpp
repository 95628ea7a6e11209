// Renders a MIDI file with FluidSynth's own player into a 32-bit float WAV,
// its effects' oscillators started a given number of frames before the song:
// what FluidSynth's reverb and chorus differ from themselves by at another
// phase, the floor of any comparison with effects (see
// docs/synth-effects.md). Not a test: run it by hand, or from
// scripts/fidelity.sh as a command template.
//
//   velmora_fluid_midi_render [--lead FRAMES] [--gain G] [--rate HZ] [--dry]
//                             SOUNDFONT MIDI OUT.wav

#include "tests/engine/synth/effects/FluidRender.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

using namespace velmora::synth::analysis;

namespace {

bool writeFloatWav(const std::string& path, const Stereo& s, int rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(s.left.size());
    const std::uint32_t data = frames * 8;
    auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(data);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float frame[2] = {s.left[i], s.right[i]};
        std::fwrite(frame, 4, 2, f);
    }
    return std::fclose(f) == 0;
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "velmora_fluid_midi_render: %s\nusage: velmora_fluid_midi_render [--lead FRAMES] [--gain G] "
                 "[--rate HZ] [--dry] SOUNDFONT MIDI OUT.wav\n",
                 why);
    return 2;
}

bool number(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

}

int main(int argc, char** argv)
{
    double lead = 0, gain = 0.2, rate = 44100;
    bool effects = true;
    std::string paths[3];
    int given = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](double low, double high, double& out) {
            return i + 1 < argc && number(argv[++i], low, high, out);
        };
        if (arg == "--lead") {
            if (!value(0, 1e8, lead))
                return usage("--lead needs a number of frames, 0 or more");
        } else if (arg == "--gain") {
            if (!value(0, 10, gain))
                return usage("--gain needs a number from 0 to 10");
        } else if (arg == "--rate") {
            if (!value(8000, 96000, rate))
                return usage("--rate needs a sample rate from 8000 to 96000");
        } else if (arg == "--dry") {
            effects = false;
        } else if (given < 3 && (arg.empty() || arg[0] != '-')) {
            paths[given++] = arg;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (given != 3)
        return usage("needs a SoundFont, a MIDI file and an output file");
    try {
        quietFluidSynth();
        const Stereo s =
            renderFluidMidi(paths[0], paths[1], static_cast<int>(rate), gain, effects, static_cast<int>(lead));
        if (!writeFloatWav(paths[2], s, static_cast<int>(rate))) {
            std::fprintf(stderr, "velmora_fluid_midi_render: cannot write %s\n", paths[2].c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_fluid_midi_render: %s\n", e.what());
        return 1;
    }
    return 0;
}
