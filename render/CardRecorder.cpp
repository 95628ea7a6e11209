#include "render/CardRecorder.h"

#include "codec/Recording.h"
#include "engine/AudioInput.h"
#include "engine/SoundCard.h"
#include "render/StemRecorder.h"

#include <stdexcept>

namespace velmora::render {

// Hands what the input produces to the recording, on the input's thread.
class CardRecorder::InputSink final : public engine::FrameSink {
public:
    InputSink(codec::Recording& recording, StemRecorder* stems) : recording_(recording), stems_(stems) { }
    void writeFrames(const float* interleavedStereo, std::size_t frames) override
    {
        recording_.write(interleavedStereo, frames);
    }
    void writeStems(const float* const* stems, std::size_t frames) override
    {
        if (stems_)
            stems_->write(stems, frames);
    }

private:
    codec::Recording& recording_;
    StemRecorder* stems_;
};

CardRecorder::CardRecorder(engine::SoundCard& card, const codec::WaveFormat& format, StemRecorder* stems)
    : input_(card.recordInput())
    , recording_(std::make_unique<codec::Recording>(format, input_.sampleRate()))
{
    sink_ = std::make_unique<InputSink>(*recording_, stems);
    // Encoder thread: the recording stopped taking sound and keeps what it
    // had; it drops what comes from now on.
    recording_->setOnFailure([this](const std::string& message) {
        state_ = State::Stopped;
        if (onFailure_)
            onFailure_(message);
    });
}

CardRecorder::~CardRecorder()
{
    // The input stops writing first; then the encoder thread is joined while
    // everything it may still call back into is alive. Unsaved sound is
    // dropped with the recording.
    input_.attach(nullptr);
    recording_.reset();
}

void CardRecorder::setOnFailure(std::function<void(const std::string& message)> onFailure)
{
    onFailure_ = std::move(onFailure);
}

void CardRecorder::takeInput(bool on)
{
    input_.attach(on ? sink_.get() : nullptr);
}

void CardRecorder::record()
{
    if (recording_->failed())
        throw std::runtime_error(recording_->failureMessage());
    takeInput(true);
    state_ = State::Recording;
}

void CardRecorder::stop()
{
    takeInput(false);
    state_ = State::Stopped;
}

void CardRecorder::pause()
{
    if (state_ != State::Recording)
        return;
    takeInput(false);
    state_ = State::Paused;
}

void CardRecorder::resume()
{
    if (state_ != State::Paused)
        return;
    takeInput(true);
    state_ = State::Recording;
}

void CardRecorder::startSong(const std::string& title, const std::string& copyright)
{
    recording_->startSong(title, copyright);
}

void CardRecorder::save(const std::filesystem::path& target)
{
    // The recording is saved with its producer held off.
    const bool wasRecording = state_ == State::Recording;
    if (wasRecording)
        takeInput(false);
    try {
        recording_->save(target);
    } catch (...) {
        if (wasRecording)
            takeInput(true);
        throw;
    }
    if (wasRecording)
        takeInput(true);
}

std::int64_t CardRecorder::durationMs() const
{
    return recording_->durationMs();
}

std::int64_t CardRecorder::frames() const
{
    // Rounded as the recording's resampler rounds the stream's length.
    const std::int64_t in = recording_->inputRate();
    return (recording_->framesWritten() * recording_->format().sampleRate + in / 2) / in;
}

const codec::WaveFormat& CardRecorder::format() const
{
    return recording_->format();
}

}
