#pragma once

// MIDI output device 0: plays a song through the card's synthesizer. Time is
// the count of frames rendered while playing, so a song plays the same
// whether the clock is the wall clock or a test's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "midi/MidiFile.h"

namespace velmora::engine {

class CommandQueue;
class SynthEngine;

class Sequencer {
public:
    enum class State { Empty, Stopped, Playing, Paused };

    // Counts time in frames at `sampleRate`, the card's rate.
    Sequencer(CommandQueue& commands, int sampleRate);
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Commands: any thread; each takes effect at the next block boundary and
    // returns once it has.

    // Stops, resets the synthesizer (GM reset) so nothing of the previous song
    // sounds on, and rewinds to 0. nullptr unloads (Empty).
    void load(std::shared_ptr<const midi::Song> song);
    // From the current position; nothing when Empty.
    void play();
    // Keeps the position; sounding notes stop at once.
    void stop();
    // Keeps the position; sounding notes stop at once. play() resumes.
    void pause();
    // Stops and moves to positionUs (clamped to 0..length), with the
    // controllers and programs the song has set up to there.
    void seek(std::int64_t positionUs);
    // Called on the render thread exactly once for each play that reaches the
    // song's end, after the block in which it ended. Never for a play cut short.
    // The end is not the last event: the song's release and reverb tail play
    // on (still Playing, the position held at the length) until the mix has
    // stayed below kTailQuietLevel for kTailQuietUs, or for kMaxTailUs. A
    // song cut short of its End-of-Track (Song::cut) ends the same way, but
    // after midi::kCutTailUs of quiet (kMaxTailUs plus that at most).
    void setEndHandler(std::function<void()> handler);

    // A song whose sound has died away for good ends then: once nothing is
    // left to play but the ends of notes (note-offs, the sustain pedal let
    // go) and the mix has stayed below kTailQuietLevel for
    // midi::kLateEndOfTrackUs, its tail begins there, a second or more
    // before its length, and silenceCutUs() says where. A note whose sample
    // has died away long before its note-off would otherwise leave minutes
    // of silence. Not for a song that ends hard.
    // Where the song last played was so cut (-1: it was not); any thread,
    // read once its end has been reported.
    std::int64_t silenceCutUs() const { return silenceCutUs_.load(std::memory_order_acquire); }

    // -74 dBFS: about 56 dB under the start-up loudness of ensemble music
    // (Synth::kDefaultGain), where its reverb has died away.
    static constexpr float kTailQuietLevel = 0.0002f;
    static constexpr std::int64_t kTailQuietUs = 100'000;
    static constexpr std::int64_t kMaxTailUs = 10'000'000;

    // A song that ends hard (midi::SongInfo::fadeOutUs: a looped song that
    // fades out) has no tail: its last fadeOutUs fade linearly to silence,
    // and the end handler is called after the block that holds its last
    // frame, which framesDue() makes the block's last.

    // How long the mix must stay quiet, and the tail may last at most, for `song`.
    static std::int64_t tailQuietUs(const midi::SongInfo& song);
    static std::int64_t maxTailUs(const midi::SongInfo& song);

    // Frames rendered while playing since the song was loaded or sought,
    // its tail included: as many as a recording of that play holds. Any
    // thread; read once the song's end has been reported.
    std::int64_t playedFrames() const { return playedFrames_.load(std::memory_order_acquire); }

    // Any thread.
    std::int64_t positionUs() const { return positionUs_.load(std::memory_order_relaxed); }
    std::int64_t lengthUs() const { return lengthUs_.load(std::memory_order_relaxed); }
    State state() const { return state_.load(std::memory_order_acquire); }

    // Render thread only.
    void setSynth(SynthEngine* synth);
    // Counts frames at another rate from now on; only while Empty.
    void setSampleRate(int sampleRate) { sampleRate_ = sampleRate; }
    // Lets the synthesizer render ahead up to the next event of the song
    // (Synth::render's `unchanged`): for a card nothing else commands while
    // it plays, as a conversion's.
    void setRenderAhead(bool ahead) { renderAhead_ = ahead; }
    // How many frames the next block should have: `block`, or fewer when a
    // song that ends hard ends within it, so that its last frame is the
    // block's last and a recording of it ends there.
    int framesDue(int block) const;
    // Renders `frames` frames, sending each event at its own frame, faded
    // where a song that ends hard fades out.
    void render(float* interleavedStereo, int frames);
    // Fades another rendering of the block render() just made (a channel
    // stem) as render() faded the mix.
    void fade(float* interleavedStereo, int frames) const;
    // The block render() just made, after the MIDI level: while the tail
    // plays, this decides when the song has ended.
    void listenToMix(const float* interleavedStereo, int frames);

private:
    void renderSynth(float* out, int frames, int unchanged = 0);
    // Frames from `frame` to the next event or the song's end.
    int framesUnchangedFrom(std::int64_t frame) const;
    void finish();
    void rewindTo(std::int64_t frame);

    CommandQueue& commands_;
    int sampleRate_;  // render thread
    bool renderAhead_ = false;
    std::atomic<State> state_{State::Empty};
    std::atomic<std::int64_t> positionUs_{0};
    std::atomic<std::int64_t> lengthUs_{0};

    // Render thread state (commands run there too).
    SynthEngine* synth_ = nullptr;
    std::shared_ptr<const midi::Song> song_;
    std::size_t next_ = 0;
    std::int64_t positionFrames_ = 0;
    std::int64_t lengthFrames_ = 0;
    std::function<void()> endHandler_;

    // A song that ends hard: the frames its fade lasts (-1: a song with a
    // tail), where the block render() just made started (-1: one made
    // while not playing, not faded), and whether the
    // song ended in it.
    std::int64_t fadeFrames_ = -1;
    std::int64_t blockStart_ = 0;
    bool endedHard_ = false;

    // The tail after the last event: where it starts in the block just
    // rendered (-1: no tail playing), its frames so far, and how many of
    // the latest were quiet.
    int tailFrom_ = -1;
    std::int64_t tailFrames_ = 0;
    std::int64_t quietFrames_ = 0;

    // The events from this index on only end sounds; the frames the mix has
    // been quiet while only they were left; where the song was cut for it.
    std::size_t endingsFrom_ = 0;
    std::int64_t quietPlayingFrames_ = 0;
    std::atomic<std::int64_t> silenceCutUs_{-1};
    std::atomic<std::int64_t> playedFrames_{0};
};

}
