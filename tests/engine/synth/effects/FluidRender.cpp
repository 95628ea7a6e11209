/*
 * Renders sound offline through FluidSynth, either one preset with the dry and effect outputs kept
 * apart or a whole MIDI file. Each render builds its own settings, then a synth from them, then a
 * player where there is a song, and shares no synth with the next. The owning pointers are
 * declared in that order because C++ destroys them in reverse: the player goes before its synth,
 * and the synth before its settings. A failed load or render leaves as a std::runtime_error, with
 * those objects freed on the way.
 */
#include "tests/engine/synth/effects/FluidRender.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace velmora::synth::analysis {

FluidResponse renderFluid(const std::string& soundFont, int preset, int sampleRate, double seconds,
                          const FluidSettings& wanted, int notePeriod)
{
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 delete_fluid_settings);
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    // A negative value leaves FluidSynth's own default in place. The calls come before
    // new_fluid_synth, which builds the synth from these settings.
    auto set = [&](const char* name, double value) {
        if (value >= 0)
            fluid_settings_setnum(settings.get(), name, value);
    };
    set("synth.reverb.room-size", wanted.roomSize);
    set("synth.reverb.damp", wanted.damping);
    set("synth.reverb.width", wanted.width);
    set("synth.reverb.level", wanted.reverbLevel);
    set("synth.chorus.level", wanted.chorusLevel);
    set("synth.chorus.speed", wanted.chorusSpeed);
    set("synth.chorus.depth", wanted.chorusDepth);
    if (wanted.chorusVoices >= 0)
        fluid_settings_setint(settings.get(), "synth.chorus.nr", wanted.chorusVoices);
    std::unique_ptr<fluid_synth_t, decltype(&delete_fluid_synth)> synth(new_fluid_synth(settings.get()),
                                                                        delete_fluid_synth);
    if (!synth || fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
        throw std::runtime_error("FluidSynth cannot load " + soundFont);
    // The waveform is set on the finished synth; the group -1 stands for all its effects groups.
    if (wanted.chorusWaveform >= 0)
        fluid_synth_set_chorus_group_type(synth.get(), -1, wanted.chorusWaveform);
    // Nothing but the SoundFont's own sends reaches the effects.
    fluid_synth_cc(synth.get(), 0, 91, 0);
    // Controllers 91 and 93 are the MIDI reverb and chorus sends of the channel.
    fluid_synth_cc(synth.get(), 0, 93, 0);
    fluid_synth_program_change(synth.get(), 0, preset);

    const int frames = static_cast<int>(seconds * sampleRate);
    constexpr int kBlock = 64;
    FluidResponse r;
    std::vector<float> dryRight(kBlock);
    // The loop below writes whole blocks, so the last may run past the end by up to 63 frames; the
    // spare block takes them. For 100 frames, two blocks fill 128 and the final resize cuts them
    // back to 100.
    for (std::vector<float>* v : {&r.send, &r.reverb.left, &r.reverb.right, &r.chorus.left, &r.chorus.right})
        v->assign(static_cast<std::size_t>(frames + kBlock), 0.0f);
    // Notes can restart only at block starts. A period of 4096 restarts the note every 64th block,
    // while one of 100 would match only at multiples of 1600.
    for (int at = 0; at < frames; at += kBlock) {
        // FluidSynth starts a note at the block after the call.
        if (at == 0 || (notePeriod > 0 && at % notePeriod == 0)) {
            // The sounding note is released before the same key is struck again; at the first
            // block there is none to release.
            fluid_synth_noteoff(synth.get(), 0, 60);
            fluid_synth_noteon(synth.get(), 0, 60, 127);
        }
        // The left dry channel is kept as the send; the right goes to a scratch block that each
        // pass overwrites.
        float* dry[2] = {r.send.data() + at, dryRight.data()};
        // The effect buffers go in FluidSynth's order: reverb left and right, then chorus left and
        // right.
        float* fx[4] = {r.reverb.left.data() + at, r.reverb.right.data() + at, r.chorus.left.data() + at,
                        r.chorus.right.data() + at};
        // fluid_synth_process adds to its buffers instead of replacing them. The scratch block is
        // reused and so needs clearing; the others start at zero and each part of them is written
        // once.
        std::fill(dryRight.begin(), dryRight.end(), 0.0f);
        if (fluid_synth_process(synth.get(), kBlock, 4, fx, 2, dry) != FLUID_OK)
            throw std::runtime_error("FluidSynth cannot render");
    }
    for (std::vector<float>* v : {&r.send, &r.reverb.left, &r.reverb.right, &r.chorus.left, &r.chorus.right})
        v->resize(static_cast<std::size_t>(frames));
    return r;
}

std::vector<float> renderFluidMidiDry(const std::string& soundFont, const std::string& midi, int sampleRate,
                                      double seconds)
{
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 delete_fluid_settings);
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
    fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
    // The player's clock counts rendered samples, not system time, so the song keeps its tempo
    // however fast the render runs.
    fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
    std::unique_ptr<fluid_synth_t, decltype(&delete_fluid_synth)> synth(new_fluid_synth(settings.get()),
                                                                        delete_fluid_synth);
    if (!synth || fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
        throw std::runtime_error("FluidSynth cannot load " + soundFont);
    std::unique_ptr<fluid_player_t, decltype(&delete_fluid_player)> player(new_fluid_player(synth.get()),
                                                                           delete_fluid_player);
    if (!player || fluid_player_add(player.get(), midi.c_str()) != FLUID_OK
        || fluid_player_play(player.get()) != FLUID_OK)
        throw std::runtime_error("FluidSynth cannot play " + midi);
    // The length is fixed by `seconds`, whether or not the song has ended by then.
    const int frames = static_cast<int>(seconds * sampleRate);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size()), mono(left.size());
    if (fluid_synth_write_float(synth.get(), frames, left.data(), 0, 1, right.data(), 0, 1) != FLUID_OK)
        throw std::runtime_error("FluidSynth cannot render " + midi);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (left[i] + right[i]);
    return mono;
}

Stereo renderFluidMidi(const std::string& soundFont, const std::string& midi, int sampleRate, double gain, bool effects,
                       int leadFrames)
{
    std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                 delete_fluid_settings);
    fluid_settings_setnum(settings.get(), "synth.sample-rate", sampleRate);
    fluid_settings_setnum(settings.get(), "synth.gain", gain);
    fluid_settings_setint(settings.get(), "synth.reverb.active", effects ? 1 : 0);
    fluid_settings_setint(settings.get(), "synth.chorus.active", effects ? 1 : 0);
    fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
    std::unique_ptr<fluid_synth_t, decltype(&delete_fluid_synth)> synth(new_fluid_synth(settings.get()),
                                                                        delete_fluid_synth);
    if (!synth || fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
        throw std::runtime_error("FluidSynth cannot load " + soundFont);
    constexpr int kBlock = 64;
    std::vector<float> left(kBlock), right(kBlock);
    // The lead goes in whole blocks, so 100 frames become 128. Its sound is overwritten and
    // dropped, but the effects' oscillators advance.
    for (int at = 0; at < leadFrames; at += kBlock)
        fluid_synth_write_float(synth.get(), kBlock, left.data(), 0, 1, right.data(), 0, 1);
    // The player is made and started only after the lead, so the song begins with the first block
    // that is kept.
    std::unique_ptr<fluid_player_t, decltype(&delete_fluid_player)> player(new_fluid_player(synth.get()),
                                                                           delete_fluid_player);
    if (!player || fluid_player_add(player.get(), midi.c_str()) != FLUID_OK
        || fluid_player_play(player.get()) != FLUID_OK)
        throw std::runtime_error("FluidSynth cannot play " + midi);
    constexpr float kQuiet = 2e-6f;  // -114 dBFS
    Stereo out;
    int quiet = 0, tail = 0;
    // Both counters stay at zero until the player is done. At 44100 Hz the loop then ends after
    // 690 quiet blocks in a row (44160 frames), or after 6891 blocks of tail.
    while (quiet < sampleRate && tail < 10 * sampleRate) {
        if (fluid_synth_write_float(synth.get(), kBlock, left.data(), 0, 1, right.data(), 0, 1) != FLUID_OK)
            throw std::runtime_error("FluidSynth cannot render " + midi);
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
        // Pauses inside the song are kept and never counted as its end.
        if (fluid_player_get_status(player.get()) != FLUID_PLAYER_DONE)
            continue;
        float peak = 0;
        for (int i = 0; i < kBlock; ++i)
            peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        // One louder block starts the quiet second again, so a tail that swells back is not cut.
        quiet = peak < kQuiet ? quiet + kBlock : 0;
        tail += kBlock;
    }
    return out;
}

// A null handler drops the messages of its level, for the whole process. Errors keep their handler
// and still print.
void quietFluidSynth()
{
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
}

}
