#pragma once

// Whole reads and writes of file descriptors, through interrupted calls and
// short transfers: every read and write loop of the tree is one of these.
// Each returns 0 when all bytes moved, the errno of a call that failed, or
// -1 when a read meets the end of the file first. A write that moves
// nothing (a full disk that says so no other way) fails with ENOSPC.

#include <cstddef>
#include <cstdint>

namespace velmora::base {

// Reads `bytes` at `offset` (pread: the file offset stays where it was).
int readAllAt(int fd, std::uint64_t offset, void* out, std::size_t bytes);

// Writes `bytes` at `offset` (pwrite).
int writeAllAt(int fd, std::uint64_t offset, const void* data, std::size_t bytes);

// Writes `bytes` at the file offset (write), which moves past them.
int writeAll(int fd, const void* data, std::size_t bytes);

}
