#pragma once

// Records what a card's record input delivers into a codec::Recording, in
// one format, with the pauses a list's songs need between them, and writes
// it out atomically. The record input is the card's own mix unless the
// card was given another (a capture device).

#include "codec/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora::codec {
class Recording;
}
namespace velmora::engine {
class AudioInput;
class SoundCard;
}

namespace velmora::render {

class StemRecorder;

class CardRecorder {
public:
    enum class State { Stopped, Recording, Paused };

    // Throws std::exception naming the fault when the encoder refuses the
    // format or no spool can be made. `stems`, if any, gets the card's
    // channel stems of every frame recorded.
    CardRecorder(engine::SoundCard& card, const codec::WaveFormat& format, StemRecorder* stems = nullptr);
    ~CardRecorder();
    CardRecorder(const CardRecorder&) = delete;
    CardRecorder& operator=(const CardRecorder&) = delete;

    // Called once, from the encoder's thread, when the recording stops by
    // itself on a fault (its spool's disk is full), with the reason. What
    // was recorded before is kept. Set it before record().
    void setOnFailure(std::function<void(const std::string& message)> onFailure);

    // Each returns once it has taken effect at the card's next block
    // boundary. record() throws the fault's message after a failure.
    void record();
    void stop();
    void pause();   // only while recording
    void resume();  // only while paused
    State state() const { return state_.load(); }

    // While paused or stopped: the song just opened starts with what is
    // recorded next (the target's tag names it; a joined target gets one
    // chapter per song).
    void startSong(const std::string& title, const std::string& copyright);

    // Writes everything recorded so far to `target` atomically; a failure
    // throws with a message naming the target and keeps the recording. A
    // save while recording leaves out the moment it takes.
    void save(const std::filesystem::path& target);

    std::int64_t durationMs() const;
    // Frames recorded so far at the format's rate: what a decoder returns.
    std::int64_t frames() const;
    const codec::WaveFormat& format() const;

private:
    class InputSink;
    void takeInput(bool on);

    engine::AudioInput& input_;
    std::atomic<State> state_{State::Stopped};
    std::function<void(const std::string&)> onFailure_;
    std::unique_ptr<InputSink> sink_;
    // Last, so it goes first: its encoder thread, which reports faults, is
    // joined before the members it touches go.
    std::unique_ptr<codec::Recording> recording_;
};

}
