/*
 * Records from a system input device on a thread of its own and hands whole stereo float frames to
 * the attached sink. The constructor picks device and format on the calling thread, then moves a
 * Worker to the capture thread. Attaching and destruction run on that thread through blocking
 * calls, so the device is opened, read and closed in one place. While it is open, readyRead drives
 * read(), which cuts the bytes into frames, and deliver() converts them where needed.
 */
#include "backends/CaptureInput.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>
#include <vector>

#include "backends/QuietAudioLog.h"
#include "engine/AudioFormat.h"
#include "engine/EngineError.h"

namespace velmora::backends {

namespace {

// Small device buffers keep capture flowing in short steps rather than
// in bursts of seconds.
constexpr int kDeviceBufferMs = 20;

// The first match in Qt's order wins, so a short text such as "usb" may fit several devices. The
// names passed over are collected for the error message.
QAudioDevice findDevice(const QString& text)
{
    if (text.isEmpty()) {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            throw engine::EngineError("No audio capture device found (is a sound server running?)");
        return device;
    }
    QStringList names;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.description().contains(text, Qt::CaseInsensitive))
            return device;
        names << device.description();
    }
    throw engine::EngineError(
        QStringLiteral("No audio capture device matches \"%1\" (found: %2)")
            .arg(text, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")))
            .toStdString());
}

// Float is tried first because deliver() can pass it on unconverted. No other rate is tried, since
// sampleRate() promises engine::kSampleRate.
QAudioFormat chooseFormat(const QAudioDevice& device)
{
    QAudioFormat format;
    format.setSampleRate(engine::kSampleRate);
    format.setChannelCount(engine::kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format))
        return format;
    format.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(format))
        return format;
    throw engine::EngineError("The audio capture device \"" + device.description().toStdString()
                              + "\" cannot record 48000 Hz stereo");
}

}

// Lives on the capture thread; owns the QAudioSource there.
class CaptureInput::Worker final : public QObject {
public:
    Worker(const QAudioDevice& device, const QAudioFormat& format) : device_(device), format_(format) { }

    // Capture thread.
    void setSink(engine::FrameSink* sink)
    {
        {
            std::lock_guard lock(sinkMutex_);
            sink_ = sink;
        }
        // The sink is stored before the device opens, so the first data has somewhere to go.
        // Replacing one sink by another leaves the device running.
        if (sink && !source_)
            open();
        else if (!sink && source_)
            close();
    }

    // Capture thread.
    void close()
    {
        // Detaching and then destroying the input closes twice; the second call ends here.
        if (!source_)
            return;
        source_->stop();
        delete source_;
        source_ = nullptr;
        io_ = nullptr;
        // Half a frame left from this run would shift the samples of the next one.
        pending_ = 0;
    }

private:
    void open()
    {
        source_ = new QAudioSource(device_, format_, this);
        // The duration is in microseconds: 20 ms is 960 frames at 48000 Hz, or 7680 bytes in float
        // stereo. It must be set before start() to count.
        source_->setBufferSize(format_.bytesForDuration(kDeviceBufferMs * 1000));
        io_ = source_->start();
        if (io_)
            connect(io_, &QIODevice::readyRead, this, &Worker::read);
    }

    // Capture thread. Some platforms report nothing in bytesAvailable(), so
    // this reads until the device has no more; a partial frame waits in
    // bytes_ for the rest.
    void read()
    {
        const int bytesPerFrame = format_.bytesPerFrame();
        for (;;) {
            bytes_.resize(pending_ + kReadBytes);
            const qint64 got = io_->read(bytes_.data() + pending_, kReadBytes);
            if (got <= 0)
                return;
            // With 8-byte frames, 4 bytes pending and 16384 read, total is 16388: 2048 frames go
            // out and 4 bytes move to the front. Starting at the front also keeps the samples
            // aligned for the casts in deliver().
            const std::size_t total = pending_ + static_cast<std::size_t>(got);
            const std::size_t frames = total / bytesPerFrame;
            deliver(frames);
            pending_ = total - frames * bytesPerFrame;
            std::memmove(bytes_.data(), bytes_.data() + frames * bytesPerFrame, pending_);
        }
    }

    void deliver(std::size_t frames)
    {
        if (frames == 0)
            return;
        const float* out = reinterpret_cast<const float*>(bytes_.data());
        if (format_.sampleFormat() == QAudioFormat::Int16) {
            samples_.resize(2 * frames);
            const auto* pcm = reinterpret_cast<const qint16*>(bytes_.data());
            // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just below 1.0.
            for (std::size_t i = 0; i < 2 * frames; ++i)
                samples_[i] = pcm[i] / 32768.0f;
            out = samples_.data();
        }
        std::lock_guard lock(sinkMutex_);
        if (sink_)
            sink_->writeFrames(out, frames);
    }

    static constexpr qint64 kReadBytes = 16384;

    QAudioDevice device_;
    QAudioFormat format_;
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    std::vector<char> bytes_;
    std::size_t pending_ = 0;
    std::vector<float> samples_;
    std::mutex sinkMutex_;
    engine::FrameSink* sink_ = nullptr;
};

CaptureInput::CaptureInput(const QString& deviceText)
{
    quietAudioLog();
    const QAudioDevice device = findDevice(deviceText);
    description_ = device.description();
    // Both lookups can throw, and do so before the thread starts, leaving none to stop. The worker
    // has no parent because Qt refuses to move a child object to another thread.
    worker_ = new Worker(device, chooseFormat(device));
    thread_.setObjectName("velmora-capture");
    worker_->moveToThread(&thread_);
    thread_.start();
}

CaptureInput::~CaptureInput()
{
    // The source must be closed on the thread it lives on while that thread still handles events.
    // The worker is deleted after wait(), when nothing can run on it any more.
    QMetaObject::invokeMethod(
        worker_, [this] { worker_->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void CaptureInput::attach(engine::FrameSink* sink)
{
    // Blocks until setSink() has run, so after attach(nullptr) returns the caller may destroy its
    // sink. Called from the capture thread itself, this would deadlock.
    QMetaObject::invokeMethod(
        worker_, [this, sink] { worker_->setSink(sink); }, Qt::BlockingQueuedConnection);
}

}
