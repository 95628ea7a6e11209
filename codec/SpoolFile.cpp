#include "codec/SpoolFile.h"

#include "base/FileIo.h"
#include "codec/CodecError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora::codec {

SpoolFile::SpoolFile(const std::filesystem::path& directory) : directory_(directory)
{
    // A file without a name from the start, so that not even a kill at
    // this moment leaves one behind. Where the file system cannot make one,
    // a named file unlinked at once.
    fd_.reset(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd_) {
        const std::string pattern = (directory / "velmora-recording-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (fd_)
            ::unlink(name.data());
    }
    if (!fd_)
        throw RecordingError("Cannot create the recording's spool file in " + directory.string() + ": "
                             + std::strerror(errno));
}

void SpoolFile::append(const std::uint8_t* data, std::size_t size)
{
    if (const int error = base::writeAllAt(fd_.get(), size_, data, size))
        throw RecordingError("Cannot write the recording to " + directory_.string() + ": " + std::strerror(error));
    size_ += size;
}

}
