/*
 * Creates a temporary file, removes its name at once and then writes at explicit positions counted
 * from size_, which moves on only when a whole append succeeds, so the next append overwrites
 * whatever a failed one left.
 */
#include "platform/codec/SpoolFile.h"

#include "platform/codec/CodecError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora::codec {

SpoolFile::SpoolFile(const std::filesystem::path& directory)
    : directory_(directory)
{
    const std::string pattern = (directory / "velmora-recording-XXXXXX").string();
    // mkostemp fills in the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_)
        throw RecordingError("Cannot create the recording's spool file in " + directory.string() + ": " + std::strerror(errno));
    ::unlink(name.data());
}

void SpoolFile::append(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_.get(), data + done, size - done, static_cast<off_t>(size_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (n <= 0)
            throw RecordingError("Cannot write the recording to " + directory_.string() + ": "
                + std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    size_ += size;
}

}
