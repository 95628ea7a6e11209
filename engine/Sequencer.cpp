#include "engine/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/AudioFormat.h"
#include "engine/CommandQueue.h"
#include "engine/SynthEngine.h"
#include "midi/SongEnd.h"

namespace velmora::engine {

namespace {

bool isNote(const midi::Event& event)
{
    const int kind = event.status & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

// Whether the event can only end sounds: a note-off, the sustain pedal let
// go, all notes or sounds off. Anything else may bring sound back.
bool onlyEndsSound(const midi::Event& event)
{
    const int kind = event.status & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && event.data2 == 0))
        return true;
    return kind == 0xB0 && ((event.data1 == 64 && event.data2 < 64) || event.data1 == 120 || event.data1 == 123);
}

// The first of the events after which only ends of sounds come.
std::size_t endingsFrom(const midi::Song& song)
{
    std::size_t from = song.events.size();
    while (from > 0 && onlyEndsSound(song.events[from - 1]))
        --from;
    return from;
}

}

Sequencer::Sequencer(CommandQueue& commands, int sampleRate) : commands_(commands), sampleRate_(sampleRate)
{ }

void Sequencer::load(std::shared_ptr<const midi::Song> song)
{
    commands_.run([&] {
        song_ = std::move(song);
        lengthFrames_ = song_ ? framesFromUs(song_->lengthUs, sampleRate_) : 0;
        lengthUs_ = song_ ? song_->lengthUs : 0;
        fadeFrames_ = song_ && song_->fadeOutUs ? framesFromUs(*song_->fadeOutUs, sampleRate_) : -1;
        endedHard_ = false;
        if (synth_)
            synth_->resetAll();
        next_ = 0;
        positionFrames_ = 0;
        positionUs_ = 0;
        tailFrom_ = -1;
        endingsFrom_ = song_ ? endingsFrom(*song_) : 0;
        quietPlayingFrames_ = 0;
        silenceCutUs_ = -1;
        playedFrames_ = 0;
        // any -> Stopped, or Empty when unloaded
        state_ = song_ ? State::Stopped : State::Empty;
    });
}

void Sequencer::play()
{
    commands_.run([&] {
        // Stopped/Paused -> Playing
        if (state_ != State::Empty) {
            quietPlayingFrames_ = 0;
            state_ = State::Playing;
        }
    });
}

void Sequencer::stop()
{
    commands_.run([&] {
        if (state_ == State::Playing || state_ == State::Paused) {
            // Playing/Paused -> Stopped
            if (synth_)
                synth_->silence();
            tailFrom_ = -1;
            state_ = State::Stopped;
        }
    });
}

void Sequencer::pause()
{
    commands_.run([&] {
        if (state_ == State::Playing) {
            // Playing -> Paused
            if (synth_)
                synth_->silence();
            // A resume at the end starts the tail again: it ends once quiet.
            tailFrom_ = -1;
            state_ = State::Paused;
        }
    });
}

void Sequencer::seek(std::int64_t positionUs)
{
    commands_.run([&] {
        if (state_ == State::Empty)
            return;
        // any -> Stopped
        state_ = State::Stopped;
        tailFrom_ = -1;
        const std::int64_t us = std::clamp<std::int64_t>(positionUs, 0, song_->lengthUs);
        rewindTo(framesFromUs(us, sampleRate_));
        positionUs_ = us;
        silenceCutUs_ = -1;
        playedFrames_ = 0;
    });
}

std::int64_t Sequencer::tailQuietUs(const midi::SongInfo& song)
{
    return song.cut ? midi::kCutTailUs : kTailQuietUs;
}

std::int64_t Sequencer::maxTailUs(const midi::SongInfo& song)
{
    return song.cut ? kMaxTailUs + midi::kCutTailUs : kMaxTailUs;
}

void Sequencer::setEndHandler(std::function<void()> handler)
{
    commands_.run([&] { endHandler_ = std::move(handler); });
}

void Sequencer::setSynth(SynthEngine* synth)
{
    synth_ = synth;
}

// Puts the synthesizer in the state the song has built up before `frame`:
// a reset, then every event but notes, so a piece played from the middle has
// its instruments, volumes and bends.
void Sequencer::rewindTo(std::int64_t frame)
{
    if (synth_)
        synth_->resetAll();
    const auto& events = song_->events;
    next_ = 0;
    while (next_ < events.size() && framesFromUs(events[next_].timeUs, sampleRate_) < frame) {
        if (synth_ && !isNote(events[next_]))
            synth_->send(events[next_], *song_);
        ++next_;
    }
    positionFrames_ = frame;
}

void Sequencer::renderSynth(float* out, int frames, int unchanged)
{
    if (frames <= 0)
        return;
    if (synth_)
        synth_->render(out, frames, unchanged);
    else
        std::memset(out, 0, sizeof(float) * kChannels * frames);
}

int Sequencer::framesUnchangedFrom(std::int64_t frame) const
{
    std::int64_t until = lengthFrames_;
    if (next_ < song_->events.size())
        until = std::min(until, framesFromUs(song_->events[next_].timeUs, sampleRate_));
    return static_cast<int>(std::clamp<std::int64_t>(until - frame, 0, SynthEngine::kAheadFrames));
}

int Sequencer::framesDue(int block) const
{
    if (fadeFrames_ < 0 || state_.load(std::memory_order_relaxed) != State::Playing || positionFrames_ >= lengthFrames_)
        return block;
    return static_cast<int>(std::min<std::int64_t>(block, lengthFrames_ - positionFrames_));
}

void Sequencer::fade(float* out, int frames) const
{
    if (fadeFrames_ < 0 || blockStart_ < 0)
        return;
    const std::int64_t fadeFrom = lengthFrames_ - fadeFrames_;
    for (int i = 0; i < frames; ++i) {
        const std::int64_t frame = blockStart_ + i;
        if (frame < fadeFrom)
            continue;
        const float gain = frame >= lengthFrames_
            ? 0.0f
            : static_cast<float>(static_cast<double>(lengthFrames_ - frame) / static_cast<double>(fadeFrames_));
        out[kChannels * i] *= gain;
        out[kChannels * i + 1] *= gain;
    }
}

void Sequencer::render(float* out, int frames)
{
    if (state_.load(std::memory_order_relaxed) == State::Playing)
        playedFrames_.store(playedFrames_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    if (state_.load(std::memory_order_relaxed) != State::Playing || tailFrom_ >= 0) {
        blockStart_ = -1;  // nothing to fade
        if (tailFrom_ > 0)
            tailFrom_ = 0;  // the tail fills every block after its first
        renderSynth(out, frames);
        return;
    }
    const auto& events = song_->events;
    const std::int64_t blockStart = positionFrames_;
    const std::int64_t blockEnd = blockStart + frames;
    if (fadeFrames_ < 0 && next_ >= endingsFrom_
        && quietPlayingFrames_ >= framesFromUs(midi::kLateEndOfTrackUs, sampleRate_)
        && lengthFrames_ - blockStart >= framesFromUs(1'000'000, sampleRate_)) {
        // Its sound has died away, and nothing left can bring it back: the
        // song ends here, its notes released, and the tail begins.
        silenceCutUs_ = usFromFrames(blockStart, sampleRate_);
        if (synth_)
            synth_->releaseAll();
        blockStart_ = -1;
        positionFrames_ = lengthFrames_;
        positionUs_ = song_->lengthUs;
        tailFrom_ = 0;
        tailFrames_ = 0;
        quietFrames_ = 0;
        renderSynth(out, frames);
        return;
    }
    blockStart_ = blockStart;
    int done = 0;
    while (next_ < events.size()) {
        const midi::Event& event = events[next_];
        const std::int64_t at = framesFromUs(event.timeUs, sampleRate_);
        if (at >= blockEnd)
            break;
        const int offset = static_cast<int>(std::max(at, blockStart) - blockStart);
        if (synth_ && synth_->placesEvents()) {
            // It takes effect at its own frame of the render still to come.
            synth_->send(event, *song_, offset - done);
        } else {
            renderSynth(out + kChannels * done, offset - done);
            done = std::max(done, offset);
            if (synth_)
                synth_->send(event, *song_);
        }
        ++next_;
    }

    if (fadeFrames_ >= 0 && lengthFrames_ <= blockEnd) {
        // The fade has reached silence: the song ends here, without a tail.
        renderSynth(out + kChannels * done, frames - done);
        fade(out, frames);
        positionFrames_ = lengthFrames_;
        positionUs_ = song_->lengthUs;
        endedHard_ = true;
        return;
    }
    if (lengthFrames_ < blockEnd) {
        // Every event is at or before the end, so all have been sent. Notes
        // still held are released and the tail begins; the position stays at
        // the length.
        const int offset = static_cast<int>(std::max(lengthFrames_, blockStart) - blockStart);
        renderSynth(out + kChannels * done, offset - done);
        done = std::max(done, offset);
        if (synth_)
            synth_->releaseAll();
        positionFrames_ = lengthFrames_;
        positionUs_ = song_->lengthUs;
        tailFrom_ = offset;
        tailFrames_ = 0;
        quietFrames_ = 0;
    } else {
        positionFrames_ = blockEnd;
        positionUs_ = std::min(usFromFrames(blockEnd, sampleRate_), song_->lengthUs);
    }
    // In the tail the card decides, block by block, where the song ends.
    // Nor once only ends of sounds are left: the song may end at any block.
    const bool ahead = renderAhead_ && tailFrom_ < 0 && next_ < endingsFrom_;
    renderSynth(out + kChannels * done, frames - done, ahead ? framesUnchangedFrom(blockStart + done) : 0);
    fade(out, frames);
}

void Sequencer::listenToMix(const float* mix, int frames)
{
    if (endedHard_) {
        endedHard_ = false;
        finish();
        return;
    }
    if (tailFrom_ < 0) {
        if (next_ < endingsFrom_ || state_.load(std::memory_order_relaxed) != State::Playing) {
            quietPlayingFrames_ = 0;
            return;
        }
        for (int i = 0; i < frames; ++i) {
            const float level = std::max(std::fabs(mix[kChannels * i]), std::fabs(mix[kChannels * i + 1]));
            quietPlayingFrames_ = level < kTailQuietLevel ? quietPlayingFrames_ + 1 : 0;
        }
        return;
    }
    const std::int64_t quietEnough = framesFromUs(tailQuietUs(*song_), sampleRate_);
    const std::int64_t longest = framesFromUs(maxTailUs(*song_), sampleRate_);
    for (int i = tailFrom_; i < frames; ++i) {
        const float level = std::max(std::fabs(mix[kChannels * i]), std::fabs(mix[kChannels * i + 1]));
        quietFrames_ = level < kTailQuietLevel ? quietFrames_ + 1 : 0;
        ++tailFrames_;
    }
    if (quietFrames_ < quietEnough && tailFrames_ < longest)
        return;
    finish();
}

void Sequencer::finish()
{
    // Playing -> Stopped: the song and its tail have played.
    tailFrom_ = -1;
    state_ = State::Stopped;
    if (endHandler_)
        endHandler_();
}

}
