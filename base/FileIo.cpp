/*
 * Builds full transfers from pread, pwrite and write, each of which may move fewer bytes than
 * asked. The public functions supply only the system call; whole() keeps the count, retries and
 * chooses the result. Zero bytes succeed without a call.
 */
#include "base/FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::base {

namespace {

// Repeats `transfer(done)` (which moves what it can from byte `done` on)
// until `bytes` have moved.
template <typename Transfer>
int whole(std::size_t bytes, bool reading, Transfer transfer)
{
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // Without this exit a call that moves nothing would repeat forever.
        if (n == 0)
            return reading ? -1 : ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}

int readAllAt(int fd, std::uint64_t offset, void* out, std::size_t bytes)
{
    auto* to = static_cast<char*>(out);
    return whole(bytes, true, [&](std::size_t done) {
        // Memory and file positions advance together: after 4 of 10 bytes, the next call asks for
        // 6 at offset + 4.
        return ::pread(fd, to + done, bytes - done, static_cast<off_t>(offset + done));
    });
}

int writeAllAt(int fd, std::uint64_t offset, const void* data, std::size_t bytes)
{
    const auto* from = static_cast<const char*>(data);
    return whole(bytes, false, [&](std::size_t done) {
        return ::pwrite(fd, from + done, bytes - done, static_cast<off_t>(offset + done));
    });
}

int writeAll(int fd, const void* data, std::size_t bytes)
{
    const auto* from = static_cast<const char*>(data);
    // write() advances the file offset itself, so only the pointer and count change.
    return whole(bytes, false, [&](std::size_t done) { return ::write(fd, from + done, bytes - done); });
}

}
