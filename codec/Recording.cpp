#include "codec/Recording.h"

#include "base/BlockingFrameRing.h"
#include "codec/AtomicFileWriter.h"
#include "codec/FileEncoder.h"
#include "codec/Resampler.h"
#include "codec/SongTags.h"
#include "codec/SpoolFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace velmora::codec {

namespace {

constexpr int kInputChannels = 2;
constexpr int kRingSeconds = 4;
constexpr std::size_t kChunkFrames = 4096;
// The encoder wakes for this many frames at a time (one chunk: about 85 ms at
// 48 kHz, 170 ms at 24 kHz) rather than for every block of the card: the
// same work in fewer wake-ups. A save still takes every frame pushed.
constexpr std::size_t kWakeFrames = kChunkFrames;

// One continuous stretch of the stream: from the start of the recording,
// or from the first frame after a save, to the next save, where the
// resampler gives its last frames and the encoder finishes.
struct Segment {
    Segment(const WaveFormat& format, int inputRate) : resampler(inputRate, format.sampleRate, format.channels) { }
    Resampler resampler;
};

// What the recording holds after the last finished segment; the save works
// from this and never from the live encoder.
struct Finished {
    std::uint64_t spoolBytes = 0;
    // The end of the stream that no longer fitted into the spool, kept in
    // memory (empty unless the spool failed).
    std::vector<std::uint8_t> tail;
    std::int64_t inputFrames = 0;  // the input frames encoded into it
};

}

struct Recording::Impl {
    Impl(WaveFormat f, int rate, const std::filesystem::path& spoolDir)
        : format(f)
        , inputRate(rate)
        , ring(static_cast<std::size_t>(std::max(rate, 1)) * kRingSeconds, kInputChannels, kWakeFrames)
        , spool(spoolDir)
    {
        if (rate <= 0)
            throw RecordingError("Cannot record at an input rate of " + std::to_string(rate) + " Hz");
        // Built here so that a format the encoder refuses fails the
        // constructor, not the recording later.
        encoder = makeFileEncoder(format, inputRate);
        segment = std::make_unique<Segment>(format, inputRate);
        mono.reserve(kChunkFrames);
        resampled.reserve(kChunkFrames * 2 + 1024);
        encoded.reserve(kChunkFrames * 2 + 8192);
        thread = std::thread([this] { run(); });
    }

    ~Impl()
    {
        stop.store(true, std::memory_order_release);
        ring.abandon();
        ring.wakeConsumer();
        thread.join();
    }

    // --- encoder thread ---
    void run();
    void encodeChunk(const float* interleaved, std::size_t frames);
    void finishSegment();
    void encodeAndSpool(bool last);
    void store(const std::vector<std::uint8_t>& bytes);
    void completeFlush();
    void fail(const std::string& message);
    void enterFailure(const std::string& message);

    const WaveFormat format;
    const int inputRate;
    base::BlockingFrameRing ring;
    SpoolFile spool;

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> flushRequested{false};
    std::atomic<std::uint64_t> flushUpTo{0};

    std::mutex mutex;  // guards the members below up to `thread`
    std::condition_variable flushed;
    std::uint64_t flushesCompleted = 0;
    Finished finished;
    std::string failureText;
    std::function<void(std::string)> onFailure;
    std::mutex saveMutex;          // one save at a time
    std::vector<SongStart> songs;  // UI thread

    // The encoder thread encodes and finishes with it; a save asks it for
    // the file's head and tail with that thread idle, under this lock.
    std::mutex encoderMutex;
    std::unique_ptr<FileEncoder> encoder;

    // Encoder thread only (handed over at thread start).
    std::unique_ptr<Segment> segment;
    std::vector<float> mono;
    std::vector<float> resampled;
    std::vector<std::uint8_t> encoded;
    std::int64_t encodedInputFrames = 0;
    std::string spoolFault;               // why the spool stopped taking bytes
    std::vector<std::uint8_t> spoolTail;  // what the encoder made after that

    std::thread thread;
};

void Recording::Impl::run()
{
    // Named so that a profile or top shows where the time goes.
    pthread_setname_np(pthread_self(), "velmora-encode");
    for (;;) {
        const std::uint32_t token = ring.dataToken();
        if (stop.load(std::memory_order_acquire))
            return;
        const bool flushing = flushRequested.load(std::memory_order_acquire);
        const std::uint64_t limit = flushing ? flushUpTo.load(std::memory_order_acquire) : UINT64_MAX;
        const std::uint64_t consumed = ring.consumedFrames();
        const auto span = ring.readable(kChunkFrames);
        const bool enough = flushing || ring.unreadFrames() >= ring.wakeFrames();
        if (!span.empty() && consumed < limit && enough) {
            const std::size_t frames =
                static_cast<std::size_t>(std::min<std::uint64_t>(span.size() / kInputChannels, limit - consumed));
            if (!failed.load(std::memory_order_acquire)) {
                try {
                    encodeChunk(span.data(), frames);
                } catch (const std::exception& e) {
                    fail(e.what());
                }
                if (!spoolFault.empty())
                    fail(spoolFault);
            }
            ring.consume(frames);
            continue;
        }
        if (flushing) {
            if (!failed.load(std::memory_order_acquire)) {
                try {
                    finishSegment();
                } catch (const std::exception& e) {
                    fail(e.what());
                }
                if (!spoolFault.empty())
                    fail(spoolFault);
            }
            completeFlush();
            continue;
        }
        ring.waitForData(token);
    }
}

void Recording::Impl::encodeChunk(const float* interleaved, std::size_t frames)
{
    if (!segment)
        segment = std::make_unique<Segment>(format, inputRate);
    const float* input = interleaved;
    if (format.channels == 1) {
        mono.resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            mono[i] = 0.5f * (interleaved[2 * i] + interleaved[2 * i + 1]);
        input = mono.data();
    }
    resampled.clear();
    segment->resampler.process(input, frames, resampled);
    encodeAndSpool(false);
    encodedInputFrames += static_cast<std::int64_t>(frames);
}

void Recording::Impl::finishSegment()
{
    if (!segment)
        return;  // nothing recorded since the last save: the spool is final
    resampled.clear();
    segment->resampler.finish(resampled);
    encodeAndSpool(true);
    segment.reset();

    std::lock_guard lock(mutex);
    finished.spoolBytes = spool.size();
    finished.tail = spoolTail;
    finished.inputFrames = encodedInputFrames;
}

void Recording::Impl::encodeAndSpool(bool last)
{
    encoded.clear();
    // The card's limiter keeps its mix below full scale; a capture device or
    // the resampler's ripple may not, and the encoders must never be handed
    // more than full scale.
    for (float& sample : resampled)
        sample = std::clamp(sample, -1.0f, 1.0f);
    const std::size_t frames = resampled.size() / static_cast<std::size_t>(format.channels);
    {
        std::lock_guard lock(encoderMutex);
        encoder->encode(resampled.data(), frames, encoded);
        if (last)
            encoder->finish(encoded);
    }
    store(encoded);
}

void Recording::Impl::store(const std::vector<std::uint8_t>& bytes)
{
    if (spoolFault.empty()) {
        try {
            spool.append(bytes.data(), bytes.size());
            return;
        } catch (const std::exception& e) {
            spoolFault = e.what();
        }
    }
    // At most a chunk and the encoder's last frames: the segment is finished
    // right after the spool fails, so what was encoded is not lost.
    spoolTail.insert(spoolTail.end(), bytes.begin(), bytes.end());
}

void Recording::Impl::completeFlush()
{
    std::lock_guard lock(mutex);
    flushRequested.store(false, std::memory_order_release);
    ++flushesCompleted;
    flushed.notify_all();
}

// The recording stops at its first fault and keeps what it holds: the
// segment being encoded is finished into memory, so a save writes every
// frame encoded before the fault. An encoder that fails again while it
// finishes leaves the recording as its last finished segment.
void Recording::Impl::fail(const std::string& message)
{
    if (segment) {
        try {
            finishSegment();
        } catch (const std::exception&) {
            segment.reset();
        }
    }
    enterFailure(message);
}

void Recording::Impl::enterFailure(const std::string& message)
{
    std::function<void(std::string)> callback;
    {
        std::lock_guard lock(mutex);
        failureText = message;
        failed.store(true, std::memory_order_release);
        callback = onFailure;
    }
    ring.abandon();
    if (callback)
        callback(message);
}

Recording::Recording(WaveFormat format, int inputRate, std::filesystem::path spoolDir)
    : impl_(std::make_unique<Impl>(format, inputRate, spoolDir))
{ }

Recording::~Recording() = default;

void Recording::setOnFailure(std::function<void(std::string)> onFailure)
{
    std::lock_guard lock(impl_->mutex);
    impl_->onFailure = std::move(onFailure);
}

void Recording::write(const float* interleavedStereo, std::size_t frames)
{
    if (impl_->failed.load(std::memory_order_acquire))
        return;
    impl_->ring.push(interleavedStereo, frames);
}

std::int64_t Recording::framesWritten() const
{
    if (impl_->failed.load(std::memory_order_acquire)) {
        std::lock_guard lock(impl_->mutex);
        return impl_->finished.inputFrames;
    }
    return static_cast<std::int64_t>(impl_->ring.pushedFrames());
}

std::int64_t Recording::durationMs() const
{
    return framesWritten() * 1000 / impl_->inputRate;
}

bool Recording::failed() const
{
    return impl_->failed.load(std::memory_order_acquire);
}

std::string Recording::failureMessage() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->failureText;
}

const WaveFormat& Recording::format() const
{
    return impl_->format;
}

int Recording::inputRate() const
{
    return impl_->inputRate;
}

void Recording::startSong(std::string title, std::string copyright)
{
    startSongAt(framesWritten(), std::move(title), std::move(copyright));
}

void Recording::startSongAt(std::int64_t frame, std::string title, std::string copyright)
{
    impl_->songs.push_back({frame, std::move(title), std::move(copyright)});
}

// Everything recorded so far encoded and finished: the file's bytes are
// `head`, then the spool's first `spoolBytes` bytes, then `tail`.
Recording::Contents Recording::finishedContents(const std::filesystem::path& target)
{
    Impl& d = *impl_;
    Finished snapshot;
    std::uint64_t recordedFrames = d.ring.pushedFrames();
    {
        std::unique_lock lock(d.mutex);
        const std::uint64_t before = d.flushesCompleted;
        d.flushUpTo.store(recordedFrames, std::memory_order_release);
        d.flushRequested.store(true, std::memory_order_release);
        d.ring.wakeConsumer();
        d.flushed.wait(lock, [&] { return d.flushesCompleted != before; });
        snapshot = d.finished;
    }
    // A failed recording holds what it encoded before its fault.
    std::vector<SongStart> songs = d.songs;
    if (d.failed.load(std::memory_order_acquire)) {
        recordedFrames = static_cast<std::uint64_t>(snapshot.inputFrames);
        // Songs that would have started after it are left out; the first one
        // still names the file.
        if (songs.size() > 1) {
            songs.erase(std::remove_if(songs.begin() + 1, songs.end(),
                                       [&](const SongStart& song) { return song.frame >= snapshot.inputFrames; }),
                        songs.end());
        }
    }

    const TagContents tags = songTags(songs, static_cast<std::int64_t>(recordedFrames), d.inputRate, target);
    const std::uint64_t streamBytes = snapshot.spoolBytes + snapshot.tail.size();
    try {
        std::lock_guard lock(d.encoderMutex);
        std::vector<std::uint8_t> head = d.encoder->fileHead(tags, streamBytes);
        std::vector<std::uint8_t> end = std::move(snapshot.tail);
        const std::vector<std::uint8_t> tail = d.encoder->fileTail(streamBytes);
        end.insert(end.end(), tail.begin(), tail.end());
        return {std::move(head), snapshot.spoolBytes, std::move(end)};
    } catch (const RecordingError& e) {
        throw SaveError("Cannot save " + target.string() + ": " + e.what());
    }
}

void Recording::save(const std::filesystem::path& target)
{
    std::lock_guard saving(impl_->saveMutex);
    const Contents contents = finishedContents(target);
    writeFileAtomically(target, contents.head, impl_->spool.fd(), contents.spoolBytes, contents.tail);
}

void Recording::writeTo(int fd, const std::filesystem::path& target)
{
    std::lock_guard saving(impl_->saveMutex);
    const Contents contents = finishedContents(target);
    writeFileContents(fd, target, contents.head, impl_->spool.fd(), contents.spoolBytes, contents.tail);
}

}
