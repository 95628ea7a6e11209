/*
 * Turns an MP3 into interleaved float blocks through libmpg123, fetching the file's bytes through
 * a 64 KiB buffer. Both constructors end in open(), which sets up the handle, attaches the
 * buffered reader and fixes the rate and channel count that read() then holds the stream to.
 * read() reuses one block for its results and keeps an error back until the frames decoded before
 * it have been returned. The handle keeps a pointer to reader_, so the object must stay at one
 * address.
 */
#include "codec/Mp3Decoder.h"

#include "codec/CodecError.h"

#include <mpg123.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::codec {

namespace {

// Floats per read(): 64 KiB, a whole number of frames for one or two
// channels.
constexpr std::size_t kBlockFloats = 1 << 14;
constexpr std::size_t kReadBytes = 1 << 16;

}

// libmpg123's read and seek on a BufferedReader, as POSIX read() and lseek()
// behave.
struct Mp3Decoder::ReaderCalls {
    // Gives out at most what the buffer still holds, so a call may return fewer bytes than asked,
    // as POSIX read() may. 0 means the end of the file and a negative value an error; both leave
    // the position as it was.
    static mpg123_ssize_t read(void* handle, void* out, std::size_t bytes)
    {
        auto& r = *static_cast<BufferedReader*>(handle);
        if (r.next == r.filled) {
            ssize_t n;
            do
                n = ::read(r.fd, r.buffer.data(), r.buffer.size());
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            // The descriptor stood at bufferStart + filled before this refill, so the old length
            // must be added before filled is overwritten.
            r.bufferStart += static_cast<std::int64_t>(r.filled);
            r.next = 0;
            r.filled = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(bytes, r.filled - r.next);
        std::memcpy(out, r.buffer.data() + r.next, n);
        r.next += n;
        return static_cast<mpg123_ssize_t>(n);
    }

    static off_t seek(void* handle, off_t offset, int whence)
    {
        auto& r = *static_cast<BufferedReader*>(handle);
        const std::int64_t at = r.bufferStart + static_cast<std::int64_t>(r.next);
        std::int64_t wanted = 0;
        if (whence == SEEK_SET)
            wanted = offset;
        else if (whence == SEEK_CUR)
            wanted = at + offset;
        else {
            // Only the kernel knows where the file ends, so the buffer is dropped and starts
            // again, empty, at the offset lseek() returns.
            const off_t end = ::lseek(r.fd, offset, whence);
            if (end < 0)
                return end;
            r.bufferStart = end;
            r.next = r.filled = 0;
            return end;
        }
        // Within what was read: no system call.
        if (wanted >= r.bufferStart && wanted <= r.bufferStart + static_cast<std::int64_t>(r.filled)) {
            // With bufferStart 65536 and next 100, SEEK_CUR by -100 wants 65536 and next becomes
            // 0. The descriptor does not move, so the next refill still continues at bufferStart +
            // filled.
            r.next = static_cast<std::size_t>(wanted - r.bufferStart);
            return static_cast<off_t>(wanted);
        }
        const off_t moved = ::lseek(r.fd, static_cast<off_t>(wanted), SEEK_SET);
        if (moved < 0)
            return moved;
        r.bufferStart = moved;
        r.next = r.filled = 0;
        return moved;
    }
};

void Mp3Decoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const
{
    mpg123_close(handle);
    mpg123_delete(handle);
}

Mp3Decoder::Mp3Decoder(const std::filesystem::path& file, Trim trim)
    : name_(file)
    , file_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (!file_)
        fail(std::strerror(errno));
    open(file_.get(), trim);
}

Mp3Decoder::Mp3Decoder(int fd, const std::filesystem::path& name, Trim trim) : name_(name)
{
    open(fd, trim);
}

Mp3Decoder::~Mp3Decoder() = default;

void Mp3Decoder::open(int fd, Trim trim)
{
    // A caller's descriptor may stand anywhere, while the reader below starts with bufferStart 0,
    // which is true only at offset 0. A descriptor that cannot seek, such as a pipe, fails here.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        fail(std::strerror(errno));
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    if (!handle_)
        fail(mpg123_plain_strerror(error));
    mpg123_param(handle_.get(), trim == Trim::Gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Floats, so that peaks over full scale come out unclipped.
    mpg123_param(handle_.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    reader_ = BufferedReader{fd, std::vector<unsigned char>(kReadBytes), 0, 0, 0};
    // No cleanup callback is given, so mpg123_close() leaves the descriptor open.
    if (mpg123_replace_reader_handle(handle_.get(), &ReaderCalls::read, &ReaderCalls::seek, nullptr) != MPG123_OK
        || mpg123_open_handle(handle_.get(), &reader_) != MPG123_OK)
        fail(mpg123_strerror(handle_.get()));

    // Reads up to the first frame: an Info frame tells the format of an
    // empty recording too.
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    const int rc = mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
    if (rc == MPG123_DONE)
        fail("no MPEG audio in it");
    if (rc != MPG123_OK)
        fail(mpg123_strerror(handle_.get()));
    if (encoding != MPG123_ENC_FLOAT_32)
        fail("no float output");
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    const off_t length = mpg123_length(handle_.get());
    declaredFrames_ = length >= 0 ? static_cast<std::int64_t>(length) : -1;
    block_.resize(kBlockFloats);
}

std::span<const float> Mp3Decoder::read()
{
    // The frames before the error went out in the previous call. ended_ is already set, so calls
    // after this throw return an empty span.
    if (!pendingError_.empty())
        fail(std::exchange(pendingError_, {}));
    // Goes round again when a call brings neither frames nor an error, such as a format notice
    // that repeats the known format.
    while (!ended_) {
        std::size_t bytes = 0;
        const int rc = mpg123_read(handle_.get(), reinterpret_cast<unsigned char*>(block_.data()),
                                   block_.size() * sizeof(float), &bytes);
        if (rc == MPG123_DONE) {
            ended_ = true;
        } else if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle_.get(), &rate, &channels, &encoding);
            if (rate != rate_ || channels != channels_ || encoding != MPG123_ENC_FLOAT_32) {
                ended_ = true;
                pendingError_ = "the format changes in the middle";
            }
        } else if (rc != MPG123_OK) {
            ended_ = true;
            pendingError_ = mpg123_strerror(handle_.get());
        }
        // bytes counts whatever rc says, so frames decoded before an end or an error are kept:
        // 9216 bytes in stereo are 2304 floats, or 1152 frames.
        const std::size_t frames = bytes / sizeof(float) / static_cast<std::size_t>(channels_);
        if (frames > 0) {
            decodedFrames_ += static_cast<std::int64_t>(frames);
            return {block_.data(), frames * static_cast<std::size_t>(channels_)};
        }
        if (!pendingError_.empty())
            fail(std::exchange(pendingError_, {}));
    }
    return {};
}

void Mp3Decoder::fail(const std::string& why) const
{
    throw DecodeError("Cannot decode " + name_.string() + ": " + why);
}

}
