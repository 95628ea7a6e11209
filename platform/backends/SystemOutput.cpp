#include "platform/backends/SystemOutput.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <atomic>
#include <vector>

#include "platform/backends/QuietAudioLog.h"
#include "platform/engine/AudioFormat.h"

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
// Fewer, larger feeds cost less CPU here and in the sound server's client
// thread than many small ones.
constexpr int kFeedIntervalMs = 50;
}

// Lives on the output thread; owns the QAudioSink there.
class SystemOutput::Worker final : public QObject {
public:
    Worker(FrameRing& ring, int sampleRate) : ring_(ring), sampleRate_(sampleRate) {}

    // Output thread.
    void open(const QAudioDevice& device)
    {
        if (device.isNull())
            return;
        QAudioFormat format;
        format.setSampleRate(sampleRate_);
        format.setChannelCount(engine::kChannels);
        format.setSampleFormat(QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            format.setSampleFormat(QAudioFormat::Int16);
            if (!device.isFormatSupported(format))
                return;
        }
        sink_ = new QAudioSink(device, format, this);
        sink_->setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            delete sink_;
            sink_ = nullptr;
            io_ = nullptr;
            return;
        }
        int16_ = format.sampleFormat() == QAudioFormat::Int16;
        timer_ = new QTimer(this);
        timer_->setTimerType(Qt::PreciseTimer);
        connect(timer_, &QTimer::timeout, this, &Worker::feed);
        timer_->start(kFeedIntervalMs);
        open_ = true;
    }

    // Output thread.
    void close()
    {
        open_ = false;
        delete timer_;
        timer_ = nullptr;
        if (sink_)
            sink_->stop();
        delete sink_;
        sink_ = nullptr;
        io_ = nullptr;
    }

    std::atomic<bool> open_{false};

private:
    void feed()
    {
        // An underrun is no reason to stop feeding: the next write ends it.
        if (!sink_ || (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError))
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

    FrameRing& ring_;
    const int sampleRate_;
    QAudioSink* sink_ = nullptr;
    QIODevice* io_ = nullptr;
    QTimer* timer_ = nullptr;
    bool int16_ = false;
    bool priming_ = true;
    std::vector<float> scratch_;
    std::vector<qint16> pcm_;
};

SystemOutput::SystemOutput(int sampleRate)
    : ring_(static_cast<std::size_t>(sampleRate) * kRingMs / 1000)
    , worker_(new Worker(ring_, sampleRate))
{
    quietAudioLog();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    thread_.setObjectName("velmora-output");
    worker_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(worker_, [this, device] { worker_->open(device); },
                              Qt::BlockingQueuedConnection);
}

SystemOutput::~SystemOutput()
{
    QMetaObject::invokeMethod(worker_, [this] { worker_->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void SystemOutput::writeFrames(const float* interleavedStereo, std::size_t frames)
{
    ring_.push(interleavedStereo, frames);
}

bool SystemOutput::isOpen() const
{
    return worker_->open_.load();
}

}
