#include "engine/synth/effects/Chorus.h"

#include "engine/synth/effects/Flush.h"

#include <algorithm>
#include <cmath>

namespace velmora::synth {

namespace {

// The stereo matrix's width, and each voice's share of the level: measured
// on the reference's chorus, whose voices come back at a third of its
// level each and whose sides differ ten times more than they agree.
constexpr double kWidth = 10;
constexpr double kVoiceShare = 1.0 / 3.0;

// The shortest delay, in frames, at the sweep's low point.
constexpr double kMinDelayFrames = 1;

constexpr double kRampSeconds = 0.010;

// sin(2 pi p) by a polynomial, the same on every machine (a library's sine
// need not be): folded onto [-pi/2, pi/2], where the odd series to x^9 is
// within 1e-6.
double sine(double p)
{
    constexpr double kPi = 3.14159265358979323846;
    double x = 2 * kPi * (p - std::floor(p + 0.5));  // [-pi, pi)
    if (x > kPi / 2)
        x = kPi - x;
    else if (x < -kPi / 2)
        x = -kPi - x;
    const double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}

// A triangle with the sine's phase: 0 at p = 0, rising to 1 at p = 1/4.
double triangle(double p)
{
    const double q = p - std::floor(p);
    if (q < 0.25)
        return 4 * q;
    if (q < 0.75)
        return 2 - 4 * q;
    return 4 * q - 4;
}

}

Chorus::Chorus(int sampleRate, const ChorusSettings& settings)
    : sampleRate_(std::clamp(sampleRate, kMinSampleRate, kMaxSampleRate))
    , rampFrames_(std::max(1, static_cast<int>(kRampSeconds * sampleRate_)))
{
    // The deepest sweep plus the interpolation's neighbours, and room for a
    // chunk written ahead of its reads.
    const int longest = static_cast<int>(kMinDelayFrames + kMaxDepthMs / 1000 * sampleRate_) + 4 + kChunk;
    int size = 1;
    while (size < longest)
        size *= 2;
    line_.assign(static_cast<std::size_t>(size), 0.0f);
    mask_ = size - 1;
    zeroFrames_ = size;
    apply(settings);
    depth_ = depthTarget_;
    direct_ = directTarget_;
    cross_ = crossTarget_;
    rampLeft_ = 0;
    fadingFrom_ = shape_;
    fadeLeft_ = 0;
}

float Chorus::gainFor(double level, bool direct) const
{
    return static_cast<float>(level * kVoiceShare * (direct ? 1 + kWidth : 1 - kWidth) / 2);
}

void Chorus::setSettings(const ChorusSettings& settings)
{
    if (settings != settings_)  // the same again: a ramp under way goes on
        apply(settings);
}

void Chorus::apply(const ChorusSettings& settings)
{
    const Shape before = shape_;
    settings_.voices = std::clamp(settings.voices, 0, kMaxVoices);
    settings_.level = std::clamp(settings.level, 0.0, 10.0);
    settings_.speed = std::clamp(settings.speed, 0.1, 5.0);
    settings_.depth = std::clamp(settings.depth, 0.0, kMaxDepthMs);
    settings_.waveform = settings.waveform;

    phaseStep_ = settings_.speed / sampleRate_;
    // One frame's turn of the sweep, by the series (the angle is under 0.004).
    const double angle = 2 * 3.14159265358979323846 * phaseStep_, angle2 = angle * angle;
    rotateSin_ = angle * (1 - angle2 / 6 * (1 - angle2 / 20 * (1 - angle2 / 42)));
    rotateCos_ = 1 - angle2 / 2 * (1 - angle2 / 12 * (1 - angle2 / 30 * (1 - angle2 / 56)));
    // Whole frames, as the reference's sweep measures.
    depthTarget_ = std::floor(settings_.depth / 1000 * sampleRate_);
    directTarget_ = gainFor(settings_.level, true);
    crossTarget_ = gainFor(settings_.level, false);
    depthStep_ = (depthTarget_ - depth_) / rampFrames_;
    directStep_ = (directTarget_ - direct_) / static_cast<float>(rampFrames_);
    crossStep_ = (crossTarget_ - cross_) / static_cast<float>(rampFrames_);
    rampLeft_ = rampFrames_;

    shape_ = {settings_.voices, settings_.waveform};
    if (shape_.voices != before.voices || shape_.waveform != before.waveform) {
        // The old voices play on from their own all-passes' state.
        fadingFrom_ = before;
        fadeLeft_ = rampFrames_;
        state_[1 - active_] = state_[active_];
        active_ = 1 - active_;
    }
}

void Chorus::setLevel(double level)
{
    ChorusSettings s = settings_;
    s.level = level;
    setSettings(s);
}

void Chorus::reset()
{
    std::fill(line_.begin(), line_.end(), 0.0f);
    zeroFrames_ = mask_ + 1;
    write_ = 0;
    phase_ = 0;
    for (auto& s : state_)
        s.fill(0.0f);
    fadeLeft_ = 0;
}

void Chorus::sides(const Shape& shape, std::array<float, kMaxVoices>& state, double phase, double depth, float& left,
                   float& right)
{
    left = 0;
    right = 0;
    const double spacing = shape.voices > 0 ? 1.0 / shape.voices : 0;
    for (int v = 0; v < shape.voices; ++v) {
        const double p = phase + v * spacing;
        const double wave = shape.waveform == ChorusWaveform::Sine ? sine(p) : triangle(p);
        const double delay = kMinDelayFrames + depth * (1 - wave) / 2;
        // A first-order all-pass between the two frames around the point
        // `delay` frames back: flat in level at every frequency, as the
        // reference's interpolation is. With the fraction in (0, 1], as
        // there, it rings at the top of the band while the fraction is near
        // 0, the reference's sound; a whole number of frames is a plain
        // delay, with no state left ringing.
        const int whole = static_cast<int>(std::ceil(delay)) - 1;
        const float fraction = static_cast<float>(delay - whole);
        const float eta = (1 - fraction) / (1 + fraction);
        const int at = write_ - whole;
        const float y = flushed(eta * (line_[at & mask_] - state[v]) + line_[(at - 1) & mask_]);
        state[v] = y;
        if (shape.voices % 2 == 1 && v == shape.voices - 1) {
            left += y;
            right += y;
        } else if (v % 2 == 0) {
            left += y;
        } else {
            right += y;
        }
    }
}

void Chorus::sidesOfChunk(const double* phases, int frames, float* left, float* right)
{
    // sides() in two passes over the chunk: first every voice's read
    // position and all-pass coefficient (no recursion: the frames run side
    // by side), then the all-passes, frame by frame, with sides()'s sums in
    // sides()'s order. The sweep's sine comes from one polynomial value per
    // chunk turned frame by frame: within 4e-6 of the polynomial sides()
    // evaluates at every frame (as that is of the true sine), under a
    // thousandth of a frame of delay, at half the cost. The chunk's send is
    // in the line already: frame n reads only up to its own write,
    // write_ + n.
    const Shape& shape = shape_;
    const double spacing = shape.voices > 0 ? 1.0 / shape.voices : 0;
    const double depth = depth_;
    const bool sweepIsSine = shape.waveform == ChorusWaveform::Sine;
    if (sweepIsSine) {
        // The first voice's sine and cosine over the chunk: the polynomial
        // at its first frame, then a rotation by one frame's angle per
        // frame; each voice adds its own phase by the sum of angles.
        double s = sine(phases[0]), c = sine(phases[0] + 0.25);
        for (int n = 0; n < frames; ++n) {
            sines_[n] = s;
            cosines_[n] = c;
            const double next = s * rotateCos_ + c * rotateSin_;
            c = c * rotateCos_ - s * rotateSin_;
            s = next;
        }
    }
    for (int v = 0; v < shape.voices; ++v) {
        int* at = at_[v].data();
        float* eta = eta_[v].data();
        const double offsetSin = sine(v * spacing), offsetCos = sine(v * spacing + 0.25);
        for (int n = 0; n < frames; ++n) {
            const double wave =
                sweepIsSine ? sines_[n] * offsetCos + cosines_[n] * offsetSin : triangle(phases[n] + v * spacing);
            const double delay = kMinDelayFrames + depth * (1 - wave) / 2;
            const int whole = static_cast<int>(std::ceil(delay)) - 1;
            const float fraction = static_cast<float>(delay - whole);
            eta[n] = (1 - fraction) / (1 + fraction);
            at[n] = write_ + n - whole;
        }
    }
    const float* line = line_.data();
    std::array<float, kMaxVoices>& state = state_[active_];
    const int voices = shape.voices;
    const bool oddLast = voices % 2 == 1;
    for (int n = 0; n < frames; ++n) {
        float l = 0, r = 0;
        for (int v = 0; v < voices; ++v) {
            const int at = at_[v][n];
            const float y = flushed(eta_[v][n] * (line[at & mask_] - state[v]) + line[(at - 1) & mask_]);
            state[v] = y;
            if (oddLast && v == voices - 1) {
                l += y;
                r += y;
            } else if (v % 2 == 0) {
                l += y;
            } else {
                r += y;
            }
        }
        left[n] = l;
        right[n] = r;
    }
}

void Chorus::processFrame(const float* send, float* out)
{
    if (rampLeft_ > 0) {
        depth_ += depthStep_;
        direct_ += directStep_;
        cross_ += crossStep_;
        if (--rampLeft_ == 0) {
            depth_ = depthTarget_;
            direct_ = directTarget_;
            cross_ = crossTarget_;
        }
    }
    const float in = flushed(0.5f * (send[0] + send[1]));
    line_[write_ & mask_] = in;
    zeroFrames_ = in == 0 ? std::min(zeroFrames_ + 1, mask_ + 1) : 0;

    float left, right;
    sides(shape_, state_[active_], phase_, depth_, left, right);
    if (fadeLeft_ > 0) {
        // From the old voices to the new, linearly.
        float oldLeft, oldRight;
        sides(fadingFrom_, state_[1 - active_], phase_, depth_, oldLeft, oldRight);
        const float t = static_cast<float>(fadeLeft_) / static_cast<float>(rampFrames_);
        left = left + t * (oldLeft - left);
        right = right + t * (oldRight - right);
        --fadeLeft_;
    }
    out[0] += direct_ * left + cross_ * right;
    out[1] += cross_ * left + direct_ * right;

    write_ = (write_ + 1) & mask_;
    phase_ += phaseStep_;
    if (phase_ >= 1)
        phase_ -= 1;
}

bool Chorus::silent() const
{
    if (zeroFrames_ <= mask_)
        return false;
    const std::array<float, kMaxVoices>& state = state_[active_];
    for (int v = 0; v < shape_.voices; ++v)
        if (state[v] != 0)
            return false;
    return true;
}

void Chorus::process(const float* send, float* out, int frames)
{
    while (frames > 0) {
        if (rampLeft_ > 0 || fadeLeft_ > 0) {
            processFrame(send, out);
            send += 2;
            out += 2;
            --frames;
            continue;
        }
        const int n = std::min(frames, kChunk);
        bool quiet = true;
        for (int i = 0; i < n; ++i) {
            const float in = flushed(0.5f * (send[2 * i] + send[2 * i + 1]));
            line_[(write_ + i) & mask_] = in;
            quiet = quiet && in == 0;
            phases_[i] = phase_;
            phase_ += phaseStep_;
            if (phase_ >= 1)
                phase_ -= 1;
        }
        zeroFrames_ = quiet ? std::min(zeroFrames_ + n, mask_ + 1) : 0;
        if (silent()) {
            // Every voice would read zeros and add zeros: the same bytes.
            write_ = (write_ + n) & mask_;
            send += 2 * n;
            out += 2 * n;
            frames -= n;
            continue;
        }
        sidesOfChunk(phases_.data(), n, left_.data(), right_.data());
        for (int i = 0; i < n; ++i) {
            out[2 * i] += direct_ * left_[i] + cross_ * right_[i];
            out[2 * i + 1] += cross_ * left_[i] + direct_ * right_[i];
        }
        write_ = (write_ + n) & mask_;
        send += 2 * n;
        out += 2 * n;
        frames -= n;
    }
}

}
