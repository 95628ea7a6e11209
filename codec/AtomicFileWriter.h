#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace velmora::codec {

// Writes `prefix`, then the first `sourceBytes` bytes of the file behind
// `sourceFd` (read by offset, its file position untouched), then `suffix`
// to `target`, atomically: a temporary file beside the target, unnamed
// while it is written where the file system allows (else hidden as
// ".<name>.XXXXXX"), fsync, rename over the target, fsync the folder. On
// any failure the temporary file is removed, an existing target is left as
// it was, and SaveError says "Cannot save <target>: <reason>". A process
// killed meanwhile leaves the old target or the new one; any temporary file
// it left is removed by the next save of the same target. Blocking; any
// thread.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> prefix, int sourceFd,
                         std::uint64_t sourceBytes, std::span<const std::uint8_t> suffix = {});

// Throws the SaveError a save of `target` would meet first ("Cannot save
// <target>: Is a directory", "...: Permission denied", "...: No such file or
// directory") by making, and removing at once, the temporary file that save
// starts with; writes nothing. For refusing a target before the work of
// making its contents.
void requireWritable(const std::filesystem::path& target);

// The same bytes written to `fd` at its position instead: not atomic, not
// synced, for a file only read back (a file of no name, say). SaveError says
// "Cannot save <name>: <reason>".
void writeFileContents(int fd, const std::filesystem::path& name, std::span<const std::uint8_t> prefix, int sourceFd,
                       std::uint64_t sourceBytes, std::span<const std::uint8_t> suffix = {});

}
