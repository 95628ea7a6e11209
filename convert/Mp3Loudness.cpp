#include "convert/Mp3Loudness.h"

#include "convert/LoudnessMeter.h"
#include "convert/TruePeakMeter.h"

#include <mpg123.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace velmora::convert {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const
    {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

}

LoudnessFigures measureMp3(int fd, const std::filesystem::path& name)
{
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("Cannot decode " + name.string() + " to measure it: " + why);
    };
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw fail(std::strerror(errno));
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle)
        throw fail(mpg123_plain_strerror(error));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
    // mpg123_close() leaves a descriptor given here open.
    if (mpg123_open_fd(handle.get(), fd) != MPG123_OK)
        throw fail(mpg123_strerror(handle.get()));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
        throw fail("no float output");

    LoudnessMeter loudness(static_cast<int>(rate), channels);
    TruePeakMeter truePeak(static_cast<int>(rate), channels);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        std::size_t done = 0;
        const int rc = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        const auto* frames = reinterpret_cast<const float*>(buffer.data());
        const std::size_t count = done / sizeof(float) / channels;
        loudness.add(frames, count);
        truePeak.add(frames, count);
        if (rc == MPG123_DONE)
            break;
        if (rc != MPG123_OK)
            throw fail(mpg123_strerror(handle.get()));
    }
    return {loudness.integratedLufs(), truePeak.truePeakDbtp()};
}

}
