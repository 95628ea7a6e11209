#pragma once

#include "platform/codec/Crc16.h"
#include "platform/codec/FileDescriptor.h"

#include <cstdint>
#include <filesystem>

namespace velmora::codec {

// An anonymous append-only file holding the encoded recording. The file is
// unlinked as soon as it is created, so it vanishes with its descriptor,
// even if the program dies. One thread appends; others may read the bytes
// already appended through fd() (pread-style, never the file offset) once
// they have synchronised with the appender.
class SpoolFile {
public:
    // Whether append() keeps a Crc16 of the bytes: an MP3 needs it for its
    // header; a spool of samples does not.
    enum class Checksum { Kept, None };

    // Throws RecordingError naming `directory` when no file can be made there.
    explicit SpoolFile(const std::filesystem::path& directory, Checksum checksum = Checksum::Kept);

    // Appends all bytes or throws RecordingError with the system's reason.
    void append(const std::uint8_t* data, std::size_t size);

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return size_; }
    // Crc16 over every byte appended so far (to be continued over bytes
    // kept elsewhere); only with Checksum::Kept.
    Crc16 checksum() const { return crc_; }

private:
    std::filesystem::path directory_;
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
    bool checksummed_;
    Crc16 crc_;
};

}
