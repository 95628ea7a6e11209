/*
 * Feeds a mono send to our reverb or chorus and splits the interleaved result into two channels.
 * Both public renders go through one template and differ only in effect and settings; the impulse
 * and click builders make plain sends.
 */
#include "tests/engine/synth/effects/OwnRender.h"

#include <algorithm>

namespace velmora::synth::analysis {

namespace {

template <class Effect, class Settings>
Stereo render(const std::vector<float>& send, int sampleRate, const Settings& settings, int block)
{
    Effect effect(sampleRate, settings);
    const int frames = static_cast<int>(send.size());
    std::vector<float> in(2 * send.size()), out(2 * send.size(), 0.0f);
    for (int i = 0; i < frames; ++i)
        in[2 * i] = in[2 * i + 1] = send[i];
    // One effect object runs through all blocks, so its tail carries over. The last block may be
    // short: 100 frames go as 64 and 36.
    for (int at = 0; at < frames; at += block)
        effect.process(in.data() + 2 * at, out.data() + 2 * at, std::min(block, frames - at));
    Stereo s;
    for (int i = 0; i < frames; ++i) {
        s.left.push_back(out[2 * i]);
        s.right.push_back(out[2 * i + 1]);
    }
    return s;
}

}

Stereo renderReverb(const std::vector<float>& send, int sampleRate, const ReverbSettings& settings, int block)
{
    return render<Reverb>(send, sampleRate, settings, block);
}

Stereo renderChorus(const std::vector<float>& send, int sampleRate, const ChorusSettings& settings, int block)
{
    return render<Chorus>(send, sampleRate, settings, block);
}

// `lead` must be below `frames`, or the write falls outside the vector.
std::vector<float> impulse(int frames, int lead)
{
    std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
    x[static_cast<std::size_t>(lead)] = 1.0f;
    return x;
}

std::vector<float> clicks(int frames, int period, int lead)
{
    std::vector<float> x(static_cast<std::size_t>(frames), 0.0f);
    // `period` must be above 0 for the loop to advance.
    for (int i = lead; i < frames; i += period)
        x[static_cast<std::size_t>(i)] = 1.0f;
    return x;
}

}
