/*
 * Turns the setting in VELMORA_AUDIO_INPUT into the input the recorder reads: a thin forwarder to
 * the card's mix or a capture device. A value that fits neither raises an error instead of falling
 * back to the mix.
 */
#include "backends/RecordInput.h"

#include <QString>
#include <QtGlobal>

#include "backends/CaptureInput.h"
#include "engine/AudioFormat.h"
#include "engine/EngineError.h"

namespace velmora::backends {

namespace {

// The card's own mix, reached through the card so it stays one object.
class MixInput final : public engine::AudioInput {
public:
    explicit MixInput(engine::SoundCard& card) : card_(card) { }
    void attach(engine::FrameSink* sink) override { card_.mixInput().attach(sink); }
    int sampleRate() const override { return card_.sampleRate(); }

private:
    // Not owned: the card must outlive this input.
    engine::SoundCard& card_;
};

}

void UnavailableInput::attach(engine::FrameSink* sink)
{
    if (sink)
        throw engine::EngineError("Nothing is recorded: " + reason_);
}

int UnavailableInput::sampleRate() const
{
    return engine::kSampleRate;
}

std::unique_ptr<engine::AudioInput> makeRecordInput(engine::SoundCard& card)
{
    const QString value = qEnvironmentVariable("VELMORA_AUDIO_INPUT").trimmed();
    if (value.isEmpty() || value == QLatin1String("mix"))
        return std::make_unique<MixInput>(card);
    try {
        if (value == QLatin1String("capture"))
            return std::make_unique<CaptureInput>();
        // The prefix is 8 characters long, so "capture:USB" passes on "USB". A bare "capture:"
        // fails the size test and ends in the error below, not at the default device.
        if (value.startsWith(QLatin1String("capture:")) && value.size() > 8)
            return std::make_unique<CaptureInput>(value.mid(8));
    } catch (const engine::EngineError& error) {
        throw engine::EngineError(std::string(error.what()) + " (VELMORA_AUDIO_INPUT=" + value.toStdString() + ")");
    }
    throw engine::EngineError("VELMORA_AUDIO_INPUT=" + value.toStdString()
                              + " is not understood; use mix, capture or capture:<device name>");
}

}
