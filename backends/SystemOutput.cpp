#include "backends/SystemOutput.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "backends/QuietAudioLog.h"
#include "engine/AudioFormat.h"

namespace velmora::backends {

namespace {
// The card renders on the wall clock, just in time, so the speakers have
// only the lead that they are given. Sound is held back until this much has
// come, so a machine busy enough to stall the render or this thread (or the
// whole machine) for up to about this long does not drop out: 400 ms still
// dropped out while the project compiled beside it, 800 ms did not. Nobody
// needs low latency to listen to a conversion; the one thing it delays is
// hearing the Record Volume slider, which the recording takes at once.
constexpr int kLeadMs = 800;
// The latency asked of the sound server, its sink's included (Qt asks it to
// adjust the sink's latency to it): most of the lead lives in the server,
// which plays on whatever our own threads do. The ring keeps the rest, and
// bounds how far the speakers may fall behind the card after a stall.
constexpr int kDeviceBufferMs = 1000;
constexpr int kRingMs = 1200;
// Each wake of this thread costs far more CPU than the copy it makes, so it
// feeds seldom; between feeds the server still holds most of the lead.
constexpr auto kFeedInterval = std::chrono::milliseconds(100);
}

// Runs the output thread from start to end: opens a QAudioSink there, feeds
// it from the ring every kFeedInterval until asked to stop, then closes it.
// The thread sleeps between feeds rather than in an event loop: Qt's
// PulseAudio sink keeps a 20 ms timer of its own even when fed from outside,
// and an event loop would wake for it 50 times a second. Its events are
// handled right after each feed instead.
class SystemOutput::Feeder {
public:
    Feeder(base::DroppingFrameRing& ring, int sampleRate) : ring_(ring), sampleRate_(sampleRate) { }

    // Output thread. Tells `opened` whether a device is open, then feeds it
    // until stop().
    void run(const QAudioDevice& device, std::promise<bool>& opened)
    {
        opened.set_value(open(device));
        if (!sink_)
            return;
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, kFeedInterval, [this] { return stopping_; })) {
            lock.unlock();
            feed();
            QCoreApplication::processEvents();
            lock.lock();
        }
        lock.unlock();
        close();
    }

    // Any thread.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }

private:
    bool open(const QAudioDevice& device)
    {
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate_);
        format.setChannelCount(engine::kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            format.setSampleFormat(QAudioFormat::Int16);
            if (!device.isFormatSupported(format))
                return false;
        }
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            sink_.reset();
            io_ = nullptr;
            return false;
        }
        int16_ = format.sampleFormat() == QAudioFormat::Int16;
        return true;
    }

    void close()
    {
        sink_->stop();
        sink_.reset();
        io_ = nullptr;
    }

    void feed()
    {
        // An underrun is no reason to stop feeding: the next write ends it.
        if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError)
            return;
        const int bytesPerFrame = int16_ ? 4 : 8;
        // The speakers start the lead behind the card. After an underrun the
        // sound server waits for a full buffer before it plays on, and the
        // card, having caught up, has filled the ring meanwhile.
        if (priming_) {
            if (ring_.available() < static_cast<std::size_t>(sampleRate_) * kLeadMs / 1000)
                return;
            priming_ = false;
        }
        const std::size_t wanted = sink_->bytesFree() / bytesPerFrame;
        scratch_.resize(2 * wanted);
        const std::size_t got = ring_.pop(scratch_.data(), wanted);
        if (got == 0)
            return;
        if (!int16_) {
            io_->write(reinterpret_cast<const char*>(scratch_.data()), got * bytesPerFrame);
            return;
        }
        pcm_.resize(2 * got);
        for (std::size_t i = 0; i < 2 * got; ++i)
            pcm_[i] = static_cast<qint16>(std::clamp(scratch_[i], -1.0f, 1.0f) * 32767.0f);
        io_->write(reinterpret_cast<const char*>(pcm_.data()), got * bytesPerFrame);
    }

    base::DroppingFrameRing& ring_;
    const int sampleRate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    // Output thread only.
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    bool int16_ = false;
    bool priming_ = true;
    std::vector<float> scratch_;
    std::vector<qint16> pcm_;
};

SystemOutput::SystemOutput(int sampleRate)
    : ring_(static_cast<std::size_t>(sampleRate) * kRingMs / 1000)
    , feeder_(std::make_unique<Feeder>(ring_, sampleRate))
{
    quietAudioLog();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    std::promise<bool> opened;
    std::future<bool> isOpen = opened.get_future();
    thread_.reset(QThread::create([this, device, &opened] { feeder_->run(device, opened); }));
    thread_->setObjectName("velmora-output");
    thread_->start();
    open_ = isOpen.get();
}

SystemOutput::~SystemOutput()
{
    feeder_->stop();
    thread_->wait();
}

void SystemOutput::writeFrames(const float* interleavedStereo, std::size_t frames)
{
    ring_.push(interleavedStereo, frames);
}

bool SystemOutput::isOpen() const
{
    return open_;
}

}
