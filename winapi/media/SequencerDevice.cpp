/*
 * Plays a MIDI file on the card's sequencer. The constructor loads the song and copies its texts;
 * after that each transport command goes straight to the sequencer, which keeps the state and
 * position, so this object has no mode of its own. Times are microseconds there and milliseconds
 * towards the player.
 */
#include "winapi/media/SequencerDevice.h"

#include "render/Card.h"
#include "render/LoadedSong.h"

#include <QStringList>

#include <exception>
#include <filesystem>

namespace velmora::media {

namespace {

// Rounds to the nearest millisecond: 1499 us gives 1 and 1500 us gives 2.
int toMilliseconds(std::int64_t us)
{
    return static_cast<int>((us + 500) / 1000);
}

}

SequencerDevice::SequencerDevice(engine::SoundCard& card, const QString& fileName) : card(card)
{
    // Callers expect only EMCIDeviceError, so a loading failure is rethrown as one with its text
    // kept.
    try {
        loaded = std::make_unique<render::LoadedSong>(card, std::filesystem::path(fileName.toStdString()));
    } catch (const std::exception& error) {
        throw EMCIDeviceError(QString::fromStdString(error.what()));
    }
    // Several warnings become one text parted by "; "; with none the text is empty, which means
    // there is nothing to tell.
    const auto& song = loaded->info();
    QStringList warnings;
    for (const auto& warning : song.warnings)
        warnings << QString::fromStdString(warning.text);
    info = {QString::fromStdString(song.title), QString::fromStdString(song.copyright),
            warnings.join(QStringLiteral("; "))};
    // Render thread: hands the news on, with the card held until it has
    // been handled.
    loaded->setEndHandler([this](engine::SoundCard::RenderHold hold) { finished(true, std::move(hold)); });
}

SequencerDevice::~SequencerDevice() = default;

void SequencerDevice::play()
{
    card.sequencer().play();
}

void SequencerDevice::record()
{
    throw EMCIDeviceError(QStringLiteral("The MIDI sequencer cannot record."));
}

void SequencerDevice::stop()
{
    card.sequencer().stop();
}

void SequencerDevice::pause()
{
    card.sequencer().pause();
}

void SequencerDevice::resume()
{
    // The sequencer has one call for starting and for going on, so without this test a resume
    // would start a stopped song.
    if (card.sequencer().state() == engine::Sequencer::State::Paused)
        card.sequencer().play();
}

void SequencerDevice::seekToStart()
{
    card.sequencer().seek(0);
}

void SequencerDevice::seekToEnd()
{
    card.sequencer().seek(card.sequencer().lengthUs());
}

void SequencerDevice::save(const QString&)
{
    throw EMCIDeviceError(QStringLiteral("The MIDI sequencer cannot save."));
}

int SequencerDevice::length() const
{
    return toMilliseconds(card.sequencer().lengthUs());
}

int SequencerDevice::position() const
{
    return toMilliseconds(card.sequencer().positionUs());
}

MciDevice::RenderHold SequencerDevice::holdRendering()
{
    return card.holdRendering();
}

TMPModes SequencerDevice::mode() const
{
    // The switch names each state and has no default; an empty sequencer leaves it and reports not
    // ready.
    switch (card.sequencer().state()) {
    case engine::Sequencer::State::Playing:
        return mpPlaying;
    case engine::Sequencer::State::Paused:
        return mpPaused;
    case engine::Sequencer::State::Stopped:
        return mpStopped;
    case engine::Sequencer::State::Empty:
        break;
    }
    return mpNotReady;
}

}
