/*
 * Gets the length by decoding the file to its end and counting the PCM bytes that come out, then
 * dividing by the frame size and the rate. The samples themselves are thrown away.
 */
#include "bench/Mp3Length.h"

#include <mpg123.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace velmora::bench {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

}

double decodedMp3Ms(const std::filesystem::path& file)
{
    // mpg123_init runs once per process, even when several threads make the first call together.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });

    const auto fail = [&](const std::string& why) {
        return std::runtime_error("Cannot decode " + file.string() + ": " + why);
    };
    int error = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &error));
    if (!handle)
        throw fail(mpg123_plain_strerror(error));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), file.c_str()) != MPG123_OK)
        throw fail(mpg123_strerror(handle.get()));

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
        throw fail("no MPEG audio in it");
    const int frameBytes = channels * mpg123_encsize(encoding);

    std::vector<unsigned char> buffer(1 << 16);
    long long bytes = 0;
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        // Counted before the result is looked at, so bytes that arrive together with MPG123_DONE
        // are not lost.
        bytes += static_cast<long long>(done);
        if (result == MPG123_DONE)
            break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            throw fail(mpg123_strerror(handle.get()));
    }
    // With 16-bit stereo a frame is 4 bytes: 176400 bytes are 44100 frames, which at 44100 Hz last
    // 1000 ms.
    return 1000.0 * static_cast<double>(bytes / frameBytes) / static_cast<double>(rate);
}

}
