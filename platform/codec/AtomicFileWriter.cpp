/*
 * Saves a file as prefix, copied source bytes and suffix, so that a failure before the rename
 * leaves the old target as it was. writeFileAtomically fills a temporary file in the target's own
 * folder, flushes and closes it, and only then renames it over the target. Each step depends on
 * the one before it, and errors leave as a SaveError built by Failure. On such an exit
 * TemporaryFile's destructor removes the unfinished file.
 */
#include "platform/codec/AtomicFileWriter.h"

#include "platform/codec/CodecError.h"
#include "platform/codec/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::codec {

namespace {

class Failure {
public:
    explicit Failure(const std::filesystem::path& target) : target_(target.string()) {}
    [[noreturn]] void raise(int error) const { raise(std::string(std::strerror(error))); }
    [[noreturn]] void raise(const std::string& reason) const
    {
        throw SaveError("Cannot save " + target_ + ": " + reason);
    }

private:
    std::string target_;
};

// The hidden temporary file; removed unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, const std::string& targetName, const Failure& failure)
    {
        // Placed in the target's folder because rename() cannot cross file systems. For "song.mp3"
        // the pattern is ".song.mp3.XXXXXX".
        const std::string pattern = (folder / ("." + targetName + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkostemp overwrites the six X's in place, so it needs a writable, null-terminated
        // buffer. If it fails, the constructor throws, the destructor never runs and nothing is
        // unlinked.
        fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd_)
            failure.raise(errno);
        path_ = name.data();
    }
    ~TemporaryFile()
    {
        fd_.reset();
        if (!committed_)
            ::unlink(path_.c_str());
    }
    // A copy would unlink the same path a second time.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_.get(); }
    FileDescriptor& descriptor() { return fd_; }
    const std::string& path() const { return path_; }
    void commit() { committed_ = true; }

private:
    FileDescriptor fd_;
    std::string path_;
    bool committed_ = false;
};

// The process umask, read without changing it (umask() is process-wide and
// would race with other threads creating files).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string value;
            status >> value;
            // The kernel prints the mask in octal, hence base 8: "0022" becomes 022.
            return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
        }
    }
    return 022;
}

// Loops because write() may take only part of the bytes; an empty span writes nothing. A result of
// zero is raised as ENOSPC, so the loop cannot spin without progress.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const Failure& failure)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure.raise(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

// Plain read/write, for file systems where the kernel cannot copy directly.
void copyByBuffer(int from, off_t offset, std::uint64_t remaining, int to, const Failure& failure)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        // pread takes its position from `offset` and leaves the descriptor's own file offset
        // alone, so another user of the descriptor is not disturbed.
        const ssize_t n = ::pread(from, buffer.data(), want, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure.raise(std::string("cannot read the recording: ") + std::strerror(errno));
        if (n == 0)
            failure.raise("the recording's spool file is shorter than expected");
        writeAll(to, { buffer.data(), static_cast<std::size_t>(n) }, failure);
        offset += n;
        remaining -= static_cast<std::uint64_t>(n);
    }
}

// Lets the kernel move the bytes, at most 1 GiB a call, so 2.5 GiB takes at least three calls. The
// source is read at the local `offset`, while the null output offset makes `to` advance its own
// position; that is why the data lands after the prefix and the suffix after the data.
void copyRange(int from, std::uint64_t bytes, int to, const Failure& failure)
{
    loff_t offset = 0;
    std::uint64_t remaining = bytes;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 1u << 30));
        const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            // `offset` and `remaining` have moved on together with each successful call, so the
            // fallback resumes where the kernel stopped and repeats nothing.
            copyByBuffer(from, static_cast<off_t>(offset), remaining, to, failure);
            return;
        }
        if (n < 0)
            failure.raise(errno);
        if (n == 0)
            failure.raise("the recording's spool file is shorter than expected");
        remaining -= static_cast<std::uint64_t>(n);
    }
}

}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> prefix, int sourceFd,
    std::uint64_t sourceBytes, std::span<const std::uint8_t> suffix)
{
    const Failure failure(target);
    const std::string name = target.filename().string();
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Turns away targets that name no file, such as "music/" or "..", and existing folders before
    // a temporary file is made.
    if (name.empty() || name == "." || name == ".." || (exists && S_ISDIR(existing.st_mode)))
        failure.raise(EISDIR);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

    TemporaryFile temp(folder, name, failure);
    // mkstemp makes the file private; give it what a newly created file (or
    // the file it replaces) would have.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    // fchmod ignores the umask, which is why the mask was applied by hand: with no old file and
    // umask 022, 0666 & ~022 gives 0644.
    if (::fchmod(temp.fd(), mode) != 0)
        failure.raise(errno);
    writeAll(temp.fd(), prefix, failure);
    copyRange(sourceFd, sourceBytes, temp.fd(), failure);
    writeAll(temp.fd(), suffix, failure);
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // target's name on incomplete data.
    if (::fsync(temp.fd()) != 0)
        failure.raise(errno);
    // Closed by hand rather than by the destructor, because close() can still report a failed
    // write and the old target is untouched at this point.
    if (const int error = temp.descriptor().close())
        failure.raise(error);
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        failure.raise(errno);
    // From here the temporary name no longer exists, so the destructor must not unlink it.
    temp.commit();

    // Make the rename itself durable. File systems that cannot sync a
    // folder say EINVAL; the data is on disk either way.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir && ::fsync(dir.get()) != 0 && errno != EINVAL)
        failure.raise(errno);
}

}
