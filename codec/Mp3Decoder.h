#pragma once

#include "base/FileDescriptor.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace velmora::codec {

// Decodes an MP3 file to interleaved float frames, a block at a time, as a
// player does (libmpg123). Gapless by default: the encoder delay and padding
// named in the Info frame are left out, so a recording decodes to exactly
// the frames that were recorded. Errors throw DecodeError (CodecError.h)
// naming the file. One thread at a time.
class Mp3Decoder {
public:
    enum class Trim {
        Gapless,      // what players play
        WholeFrames,  // every MPEG frame whole, the Info frame left out
    };

    explicit Mp3Decoder(const std::filesystem::path& file, Trim trim = Trim::Gapless);
    // Decodes the descriptor `fd` from its start; `name` names it in
    // messages. The descriptor stays open and stays the caller's.
    Mp3Decoder(int fd, const std::filesystem::path& name, Trim trim = Trim::Gapless);
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

    // The length the stream declares before any of it is decoded: exact
    // from an Info frame (ours always write one), otherwise libmpg123's
    // guess from the file size; -1 when there is not even a guess.
    std::int64_t declaredFrames() const { return declaredFrames_; }

    // The next decoded frames, interleaved (frames * channels() floats);
    // empty at the end of the stream. Valid until the next call. Throws on
    // a decoding error or a change of rate or channels, after everything
    // decoded before it has been returned.
    std::span<const float> read();

    // Frames returned by read() so far.
    std::int64_t decodedFrames() const { return decodedFrames_; }

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    // Opens the stream and reads its format.
    void open(int fd, Trim trim);
    [[noreturn]] void fail(const std::string& why) const;

    // What libmpg123 reads through: its own reader asks read() for each
    // frame's few hundred bytes, this one for 64 KiB at a time.
    struct ReaderCalls;
    struct BufferedReader {
        int fd = -1;
        std::vector<unsigned char> buffer;
        std::int64_t bufferStart = 0;  // the file offset of buffer[0]
        std::size_t next = 0;          // what is read next
        std::size_t filled = 0;        // bytes of buffer read from the file
    };

    std::filesystem::path name_;
    base::FileDescriptor file_;  // only when opened by name
    BufferedReader reader_;      // before the handle that reads through it
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t declaredFrames_ = -1;
    std::int64_t decodedFrames_ = 0;
    bool ended_ = false;
    // An error met while the block before it still had frames to return.
    std::string pendingError_;
    std::vector<float> block_;
};

}
