#pragma once

namespace velmora::synth {

// Stereo frames as two rows of samples, each frame `stride` samples after
// the one before: interleaved (left and right side by side, stride 2) or
// planar (a row for each side, stride 1). The effects read and write both
// kinds through it.
template <class Sample>
struct StereoRows {
    Sample* left;
    Sample* right;
    int stride;

    Sample& leftAt(int n) const { return left[n * stride]; }
    Sample& rightAt(int n) const { return right[n * stride]; }
    StereoRows after(int frames) const { return {left + frames * stride, right + frames * stride, stride}; }

    static StereoRows interleaved(Sample* frames) { return {frames, frames + 1, 2}; }
};

}
