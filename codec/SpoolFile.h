#pragma once

#include "base/FileDescriptor.h"

#include <cstdint>
#include <filesystem>

namespace velmora::codec {

// An anonymous append-only file holding a recording: its encoded bytes, or
// its samples while they wait for their gain. The file has no name on
// disk, so it vanishes with its descriptor, even if the program dies. One
// thread appends; others may read the bytes already appended through fd()
// (pread-style, never the file offset) once they have synchronised with
// the appender.
class SpoolFile {
public:
    // Throws RecordingError naming `directory` when no file can be made there.
    explicit SpoolFile(const std::filesystem::path& directory);

    // Appends all bytes or throws RecordingError with the system's reason.
    void append(const std::uint8_t* data, std::size_t size);

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return size_; }

private:
    std::filesystem::path directory_;
    base::FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

}
