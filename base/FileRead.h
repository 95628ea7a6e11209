#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace velmora::base {

// Reads `bytes` at `offset` of `fd` whole, through interrupted and short
// reads. Returns 0, the errno of a read that failed, or -1 when the file
// ends first.
inline int readFileAt(int fd, std::uint64_t offset, void* out, std::size_t bytes)
{
    auto* to = static_cast<char*>(out);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, to, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return -1;
        to += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return 0;
}

}
