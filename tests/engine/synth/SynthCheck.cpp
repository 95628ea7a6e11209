// synth-check: renders MIDI files through this synthesizer and FluidSynth
// and prints how far apart they sound; or renders one file (for timing).
//
//   synth-check compare SOUNDFONT MIDI...
//   synth-check render SOUNDFONT MIDI OUT.wav [portable|sse2|avx2]   (16-bit)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/engine/synth/FidelityKit.h"

using namespace velmora::synth;
using namespace velmora::synth::test;

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0) {
        RenderOptions o;
        o.quantize = true;
        if (std::getenv("SYNTH_CHECK_CHANNEL"))
            o.onlyChannel = std::atoi(std::getenv("SYNTH_CHECK_CHANNEL"));
        for (int i = 3; i < argc; ++i) {
            Render ours = renderOurs(argv[2], argv[i], o);
            Render ref = renderFluidSynth(argv[2], argv[i], o);
            Difference d = compare(ours, ref);
            std::printf("%-60s spectral %.2f dB  loudness %+.2f LU  level %+.2f dB\n", argv[i], d.spectralDb,
                        d.loudnessLu, d.levelMatchDb);
            if (std::getenv("SYNTH_CHECK_WAV")) {
                std::string base = std::getenv("SYNTH_CHECK_WAV") + std::to_string(i - 3);
                writeWav(base + "-ours.wav", ours);
                writeWav(base + "-fluid.wav", ref);
            }
        }
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "render") == 0) {
        std::optional<SimdPath> simd;
        if (argc >= 6) {
            std::string p = argv[5];
            simd = p == "portable" ? SimdPath::Portable : p == "sse2" ? SimdPath::Sse2 : SimdPath::Avx2;
        }
        renderToWav16(argv[2], argv[3], argv[4], simd);
        return 0;
    }
    std::fprintf(stderr, "usage: synth-check compare SOUNDFONT MIDI... | render SOUNDFONT MIDI OUT.wav [path]\n");
    return 2;
}
