// synth-check compare SOUNDFONT MIDI...: renders MIDI files through this
// synthesizer and FluidSynth, dry, and prints how far apart they sound.
// SYNTH_CHECK_CHANNEL=c keeps one MIDI channel (0-15); SYNTH_CHECK_WAV=prefix
// writes both renders; SYNTH_CHECK_RATE=48000 renders at that rate;
// SYNTH_CHECK_EXACT=1 (see below).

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
        // Ours on FluidSynth's 64-frame event grid, to line the two up;
        // SYNTH_CHECK_EXACT=1 keeps every event on its own frame.
        o.quantize = !std::getenv("SYNTH_CHECK_EXACT");
        if (std::getenv("SYNTH_CHECK_RATE"))
            o.sampleRate = std::atoi(std::getenv("SYNTH_CHECK_RATE"));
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
    std::fprintf(stderr, "usage: synth-check compare SOUNDFONT MIDI...\n");
    return 2;
}
