/*
 * Closes the held descriptor when another replaces it, or on request with the error reported.
 */
#include "base/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace velmora::base {

void FileDescriptor::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int FileDescriptor::close()
{
    if (fd_ < 0)
        return 0;
    // Cleared first, so the destructor cannot close it again.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? 0 : errno;
}

}
