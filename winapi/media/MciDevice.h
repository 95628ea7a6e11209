#pragma once

// A device that a media player drives: the sequencer for MIDI files, the
// wave-audio device for wave files. Every method runs on the UI thread and
// returns once the command has taken effect; failures raise EMCIDeviceError.

#include "render/Card.h"
#include "winapi/media/MciTypes.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::media {

// The song a device plays, as its file names it.
struct SongInfo {
    QString title;
    QString copyright;
    // What the user should hear about the file (damage read past, a long
    // silence cut off); empty for most.
    QString warning;
};

class MciDevice {
public:
    virtual ~MciDevice() = default;

    // Starts playing from the current position; ends by itself at the end.
    virtual void play() = 0;
    // Starts recording at the current position; goes on until stopped.
    virtual void record() = 0;
    // Before the first record(): the file the recording will be saved as. A
    // device that records in several codecs takes the one its extension
    // names; others ignore it.
    virtual void recordFor(const QString& /*fileName*/) { }
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seekToStart() = 0;
    virtual void seekToEnd() = 0;
    // Writes what the device holds to a file; the device stays open.
    virtual void save(const QString& fileName) = 0;

    // Milliseconds.
    virtual int length() const = 0;
    virtual int position() const = 0;
    virtual TMPModes mode() const = 0;

    virtual bool canPlay() const = 0;
    virtual bool canRecord() const = 0;

    // The open song of a device that plays songs; empty for others.
    virtual SongInfo song() const { return {}; }
    // A recording device learns that a song starts with what it records
    // next (for the saved file's tag and chapters); others ignore it.
    virtual void startSong(const SongInfo&) { }
    // While a hold lives, the card behind the device renders nothing (see
    // engine::SoundCard::holdRendering); a clock that ignores holds (the
    // wall clock's, a test's) goes on. The player holds the card from a
    // command until the notification it causes has been handled. Any thread.
    using RenderHold = engine::RenderHold;
    virtual RenderHold holdRendering() = 0;

    // Told when a play reaches its end (true) or a recording stops by
    // itself on a fault (false); never of a command that the player cut
    // short. Called on the render thread, so it must neither lock nor
    // allocate; `hold` keeps the card still until the news has been handled.
    class FinishListener {
    public:
        virtual void deviceFinished(bool ended, RenderHold hold) noexcept = 0;

    protected:
        ~FinishListener() = default;
    };
    // Set by the player when it opens the device, UI thread; the device
    // calls it until it is destroyed.
    void setFinishListener(FinishListener* listener) { finishListener.store(listener, std::memory_order_release); }

    // Set by the player when it opens the device, UI thread. Called once,
    // from any thread, when the device stops by itself on a fault (a
    // recording whose disk is full), with the fault's text. Unlike the end
    // of a command it belongs to no command: nothing can cut it short.
    void setFaultHandler(std::function<void(const QString& message)> handler);

protected:
    // Any thread.
    void finished(bool ended, RenderHold hold = {});
    void fault(const QString& message);

private:
    std::atomic<FinishListener*> finishListener{nullptr};
    std::mutex faultMutex;
    std::function<void(const QString& message)> faultHandler;
};

}
