// Measures FluidSynth's reverb and chorus and ours the same way and prints
// the figures side by side: the source of ReferenceFigures.h. Not a test:
// run it by hand (velmora_effects_measure [folder for its SoundFont]).

#include "tests/engine/synth/effects/ClickSoundFont.h"
#include "tests/engine/synth/effects/FluidRender.h"
#include "tests/engine/synth/effects/OwnRender.h"
#include "tests/engine/synth/effects/ReferenceFigures.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace velmora::synth;
using namespace velmora::synth::analysis;

namespace {

constexpr int kRate = 44100;

void printReverb(const char* who, const Stereo& wet, double sendEnergy, int rate)
{
    std::printf("  %-5s energy %7.4f  decay %6.3f s  correlation %6.3f  onset %5.1f ms  bands", who,
                (energy(wet.left) + energy(wet.right)) / sendEnergy, rt60(wet, rate),
                correlation(wet, 0, static_cast<int>(wet.left.size())), 1000 * onset(wet, rate));
    for (double centre : kBandCentres)
        std::printf(" %5.2f", rt60InBand(wet, rate, centre));
    std::printf("\n");
}

void printChorus(const char* who, const ClickFigures& f)
{
    std::printf("  %-5s energy left %6.2f right %6.2f mono %6.3f  delays %6.2f to %7.2f frames\n", who,
                f.energyLeft, f.energyRight, f.energyMono, f.shortest, f.longest);
}

}

int main(int argc, char** argv)
{
    try {
        const std::string folder = argc > 1 ? argv[1] : "/tmp";
        std::printf("Reverb, %d Hz: wet energy over the click's, T20 decay, octave bands 125 Hz to 8 kHz\n", kRate);
        const std::string soundFont = folder + "/velmora-effects-clicks.sf2";
        writeClickSoundFont(soundFont, kRate);
        for (const reference::ReverbCase& c : reference::kReverbCases) {
            std::printf("room size %.1f, damping %.1f, width %.1f\n", c.roomSize, c.damping, c.width);
            FluidSettings fluid;
            fluid.roomSize = c.roomSize;
            fluid.damping = c.damping;
            fluid.width = c.width;
            const double seconds = c.roomSize > 0.8 ? 16 : 8;
            const FluidResponse r = renderFluid(soundFont, kSingleClick, kRate, seconds, fluid);
            const double sendEnergy = energy(r.send);
            printReverb("fluid", r.reverb, sendEnergy, kRate);
            printReverb("ours", renderReverb(r.send, kRate, {c.roomSize, c.damping, c.width, 0.9}), sendEnergy, kRate);
        }
        for (const reference::RateCase& c : reference::kReverbRates) {
            std::printf("defaults at %d Hz\n", c.sampleRate);
            const std::string rated = folder + "/velmora-effects-clicks-" + std::to_string(c.sampleRate) + ".sf2";
            writeClickSoundFont(rated, c.sampleRate);
            const FluidResponse r = renderFluid(rated, kSingleClick, c.sampleRate, 8);
            const double sendEnergy = energy(r.send);
            printReverb("fluid", r.reverb, sendEnergy, c.sampleRate);
            printReverb("ours", renderReverb(r.send, c.sampleRate), sendEnergy, c.sampleRate);
        }

        constexpr int kPeriod = 4096;
        std::printf("\nChorus, %d Hz: a click every %d frames for 7 s, energy per click over the click's\n", kRate,
                    kPeriod);
        for (const reference::ChorusCase& c : reference::kChorusCases) {
            std::printf("voices %d, level %.1f, depth %.1f ms, %s\n", c.voices, c.level, c.depth,
                        c.triangle ? "triangle" : "sine");
            FluidSettings fluid;
            fluid.chorusVoices = c.voices;
            fluid.chorusLevel = c.level;
            fluid.chorusDepth = c.depth;
            fluid.chorusWaveform = c.triangle ? 1 : 0;
            const FluidResponse r = renderFluid(soundFont, kSingleClick, kRate, 7, fluid, kPeriod);
            printChorus("fluid", clickFigures(r.send, r.chorus, kPeriod, kClickOffset));
            ChorusSettings ours;
            ours.voices = c.voices;
            ours.level = c.level;
            ours.depth = c.depth;
            ours.waveform = c.triangle ? ChorusWaveform::Triangle : ChorusWaveform::Sine;
            printChorus("ours", clickFigures(r.send, renderChorus(r.send, kRate, ours), kPeriod, kClickOffset));
        }
        const FluidResponse noise = renderFluid(soundFont, kNoise, kRate, 6);
        const Stereo ours = renderChorus(noise.send, kRate);
        std::printf("white noise, defaults: correlation of the sides fluid %.3f, ours %.3f\n",
                    correlation(noise.chorus, 0, 6 * kRate), correlation(ours, 0, 6 * kRate));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_effects_measure: %s\n", e.what());
        return 1;
    }
    return 0;
}
