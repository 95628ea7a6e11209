// Measures FluidSynth's reverb and chorus and ours the same way and prints
// the figures side by side: the source of ReferenceFigures.h. Not a test:
// run it by hand (velmora_effects_measure [folder for its SoundFont]).

#include "tests/engine/synth/effects/ClickSoundFont.h"
#include "tests/engine/synth/effects/FluidRender.h"
#include "tests/engine/synth/effects/OwnRender.h"
#include "tests/engine/synth/effects/ReferenceFigures.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

using namespace velmora::synth;
using namespace velmora::synth::analysis;

namespace {
// Plays the songs for the dry renders. If it cannot be loaded, the music part throws and the tool
// returns 1, after the reverb and chorus figures have been printed.
constexpr const char* kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
}

namespace {

constexpr int kRate = 44100;

// Gated loudness of the whole signal by EBU R128, in LUFS; the difference of two results is in LU.
double integratedLoudness(const Stereo& s, int rate)
{
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < s.left.size(); ++i) {
        interleaved.push_back(s.left[i]);
        interleaved.push_back(s.right[i]);
    }
    // The count is in frames, not floats: the interleaved buffer holds twice as many values.
    ebur128_add_frames_float(state, interleaved.data(), s.left.size());
    double lufs = 0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

// The dry sound in both channels plus each effect's wet sound at its send.
Stereo mix(const std::vector<float>& dry, const Stereo& reverb, double reverbSend, const Stereo& chorus,
           double chorusSend)
{
    // Both channels start as copies of the dry sound. The loop runs over its length, so each wet
    // channel must be at least as long, even at a send of 0.
    Stereo m{dry, dry};
    for (std::size_t i = 0; i < dry.size(); ++i) {
        m.left[i] += static_cast<float>(reverbSend * reverb.left[i] + chorusSend * chorus.left[i]);
        m.right[i] += static_cast<float>(reverbSend * reverb.right[i] + chorusSend * chorus.right[i]);
    }
    return m;
}

std::vector<float> monoOf(const Stereo& s)
{
    std::vector<float> m(s.left.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = 0.5f * (s.left[i] + s.right[i]);
    return m;
}

// Music through both synthesizers' effects: FluidSynth's dry render of a
// song becomes the measuring SoundFont's sample, so that FluidSynth's
// effects and ours hear the same send.
// FluidSynth's reverb's impulse response, per channel, over `seconds`.
Stereo fluidImpulseResponse(const std::string& soundFont, double seconds)
{
    // Starting at the click puts it at index 0, and dividing by its height makes it 1. Convolving
    // a send with the result then gives the wet sound at the right time and level.
    const FluidResponse r = renderFluid(soundFont, kSingleClick, kRate, seconds);
    const float click = r.send[kClickOffset];
    Stereo h;
    for (std::size_t i = kClickOffset; i < r.send.size(); ++i) {
        h.left.push_back(r.reverb.left[i] / click);
        h.right.push_back(r.reverb.right[i] / click);
    }
    return h;
}

// Renders the song dry, stores it as a SoundFont sample and plays that through FluidSynth. Our
// effects then get the dry output of that same render, so differences in the mixes come from the
// effects and not from the notes.
void compareOnMusic(const std::string& folder, const std::string& midi, const std::string& soundFont,
                    const Stereo& fluidResponse)
{
    constexpr double kSeconds = 30;
    std::vector<float> music = renderFluidMidiDry(soundFont, midi, kRate, kSeconds);
    // The tiny start value keeps the division below finite for a silent song.
    float peak = 1e-9f;
    for (float v : music)
        peak = std::max(peak, std::abs(v));
    // Brings the peak to 0.5: a song peaking at 0.25 is doubled.
    for (float& v : music)
        v *= 0.5f / peak;
    const std::string withMusic = folder + "/velmora-effects-music.sf2";
    writeClickSoundFont(withMusic, kRate, music);
    // Four seconds more than the song, so that the effects' tails are heard and compared too.
    const FluidResponse r = renderFluid(withMusic, kMusic, kRate, kSeconds + 4);
    const Stereo reverb = renderReverb(r.send, kRate), chorus = renderChorus(r.send, kRate);
    std::printf("%s\n", midi.substr(midi.rfind('/') + 1).c_str());
    // Sends only scale the wet sound in the mix, so one render of each effect serves all four
    // pairs.
    for (auto [reverbSend, chorusSend] : {std::pair{0.2, 0.0}, {0.0, 0.1}, {0.2, 0.1}, {0.5, 0.3}}) {
        const Stereo theirs = mix(r.send, r.reverb, reverbSend, r.chorus, chorusSend);
        const Stereo ours = mix(r.send, reverb, reverbSend, chorus, chorusSend);
        // With both sends at 0 this is the plain dry sound, a yardstick for how much of the
        // difference our effects remove.
        const Stereo dry = mix(r.send, reverb, 0, chorus, 0);
        std::printf("  sends reverb %.1f chorus %.1f: spectrograms %.2f dB apart (dry alone %.2f dB; with a "
                    "60 dB floor %.2f and %.2f), loudness %+.2f LU (dry alone %+.2f LU)\n",
                    reverbSend, chorusSend, spectrogramDifference(monoOf(theirs), monoOf(ours)),
                    spectrogramDifference(monoOf(theirs), monoOf(dry)),
                    spectrogramDifference(monoOf(theirs), monoOf(ours), 60),
                    spectrogramDifference(monoOf(theirs), monoOf(dry), 60),
                    integratedLoudness(ours, kRate) - integratedLoudness(theirs, kRate),
                    integratedLoudness(dry, kRate) - integratedLoudness(theirs, kRate));
    }
    // What no time-invariant reverb can beat: FluidSynth's own reverb, its
    // delays modulated, against its impulse response taken at the start.
    const Stereo fixed{convolve(r.send, fluidResponse.left), convolve(r.send, fluidResponse.right)};
    // The chorus has a send of 0 here and only fills the parameter.
    const Stereo theirs = mix(r.send, r.reverb, 0.2, chorus, 0);
    std::printf("  FluidSynth's reverb against its own impulse response, send 0.2: %.2f dB apart\n",
                spectrogramDifference(monoOf(theirs), monoOf(mix(r.send, fixed, 0.2, chorus, 0))));
}

// The energy of both wet channels is summed but divided by that of the one mono send, so equal
// channels count twice.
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
    std::printf("  %-5s energy left %6.2f right %6.2f mono %6.3f  delays %6.2f to %7.2f frames\n", who, f.energyLeft,
                f.energyRight, f.energyMono, f.shortest, f.longest);
}

}

int main(int argc, char** argv)
{
    try {
        // Comes first, since the synths made below would otherwise print their warnings among the
        // figures.
        quietFluidSynth();
        const std::string folder = argc > 1 ? argv[1] : "/tmp";
        std::printf("Reverb, %d Hz: wet energy over the click's, T20 decay, octave bands 125 Hz to 8 kHz\n", kRate);
        const std::string soundFont = folder + "/velmora-effects-clicks.sf2";
        // This one file serves the reverb cases at this rate, the chorus cases, the noise and the
        // impulse response, each picking its preset.
        writeClickSoundFont(soundFont, kRate);
        for (const reference::ReverbCase& c : reference::kReverbCases) {
            std::printf("room size %.1f, damping %.1f, width %.1f\n", c.roomSize, c.damping, c.width);
            FluidSettings fluid;
            fluid.roomSize = c.roomSize;
            fluid.damping = c.damping;
            fluid.width = c.width;
            // Large rooms ring longer: the reference decay at room size 0.9 is about 6 s, against
            // 2.2 s at 0.6, so the render doubles to hold enough of the tail.
            const double seconds = c.roomSize > 0.8 ? 16 : 8;
            const FluidResponse r = renderFluid(soundFont, kSingleClick, kRate, seconds, fluid);
            const double sendEnergy = energy(r.send);
            printReverb("fluid", r.reverb, sendEnergy, kRate);
            // Ours is fed FluidSynth's dry output, so both are measured against the same send
            // energy.
            printReverb("ours", renderReverb(r.send, kRate, {c.roomSize, c.damping, c.width, 0.9}), sendEnergy, kRate);
        }
        for (const reference::RateCase& c : reference::kReverbRates) {
            std::printf("defaults at %d Hz\n", c.sampleRate);
            // The click is written anew for each rate, under a name that holds the rate, so the
            // files do not overwrite each other.
            const std::string rated = folder + "/velmora-effects-clicks-" + std::to_string(c.sampleRate) + ".sf2";
            writeClickSoundFont(rated, c.sampleRate);
            const FluidResponse r = renderFluid(rated, kSingleClick, c.sampleRate, 8);
            const double sendEnergy = energy(r.send);
            printReverb("fluid", r.reverb, sendEnergy, c.sampleRate);
            printReverb("ours", renderReverb(r.send, c.sampleRate), sendEnergy, c.sampleRate);
        }

        // A multiple of 64, as renderFluid needs to restart the note on time. It is also well
        // above the longest reference delay, about 883 frames, so one click's echoes are over
        // before the next. Seven seconds hold 76 clicks.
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
            // The chorus speed is set on neither side, so each runs at its own default.
            ChorusSettings ours;
            ours.voices = c.voices;
            ours.level = c.level;
            ours.depth = c.depth;
            ours.waveform = c.triangle ? ChorusWaveform::Triangle : ChorusWaveform::Sine;
            printChorus("ours", clickFigures(r.send, renderChorus(r.send, kRate, ours), kPeriod, kClickOffset));
        }
        // The correlation below covers the whole render: 6 s are 264600 frames.
        const FluidResponse noise = renderFluid(soundFont, kNoise, kRate, 6);
        const Stereo ours = renderChorus(noise.send, kRate);
        std::printf("white noise, defaults: correlation of the sides fluid %.3f, ours %.3f\n",
                    correlation(noise.chorus, 0, 6 * kRate), correlation(ours, 0, 6 * kRate));

        std::printf("\nMusic, %d Hz: the first 30 s of a song, FluidSynth's dry render through both "
                    "synthesizers' default effects,\nmono spectrograms (2048 frames, hop 512) and integrated "
                    "loudness of dry + sends x wet, ours against FluidSynth's\n",
                    kRate);
        // Taken once, with the default settings the songs are also played with. Four seconds are
        // ample for their decay of about 1 s.
        const Stereo fluidResponse = fluidImpulseResponse(soundFont, 4);
        for (const char* song : {"real/mutopia__the-entertainer.mid", "ensemble/openmsx__city_blues_redfarn.mid",
                                 "ensemble/openmsx__the_fast_route.mid"})
            compareOnMusic(folder, std::string(VELMORA_TEST_MIDI_DIR) + "/" + song, kFluidR3, fluidResponse);
    } catch (const std::exception& e) {
        // Figures printed before the failure stand; the remaining measurements are skipped.
        std::fprintf(stderr, "velmora_effects_measure: %s\n", e.what());
        return 1;
    }
    return 0;
}
