#include "codec/AtomicFileWriter.h"

#include "base/FileDescriptor.h"
#include "base/FileIo.h"
#include "codec/CodecError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::codec {

namespace {

class Failure {
public:
    explicit Failure(const std::filesystem::path& target) : target_(target.string()) { }
    [[noreturn]] void raise(int error) const { raise(std::string(std::strerror(error))); }
    [[noreturn]] void raise(const std::string& reason) const
    {
        throw SaveError("Cannot save " + target_ + ": " + reason);
    }

private:
    std::string target_;
};

// A temporary file's name beside the target: ".<name>.XXXXXX".
std::string temporaryPrefix(const std::string& targetName)
{
    return "." + targetName + ".";
}
constexpr std::size_t kSuffixLength = 6;

bool isTemporaryName(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + kSuffixLength || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files that saves of the same target left when their
// process was killed. A save in progress holds a lock on its file for its
// whole life, so only files nobody locks are taken.
void removeLeftovers(const std::filesystem::path& folder, const std::string& targetName)
{
    const std::string prefix = temporaryPrefix(targetName);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!isTemporaryName(entry, prefix))
            continue;
        base::FileDescriptor fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st { };
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(it->path().c_str());
    }
}

std::string randomSuffix()
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(kSuffixLength, ' ');
    for (char& c : suffix)
        c = kChars[pick(random)];
    return suffix;
}

// The temporary file, locked (flock) from its creation until it is gone.
// Where the file system allows it, the file has no name until it is
// complete (O_TMPFILE), so a process killed while writing leaves nothing
// behind; elsewhere it is created hidden (".<name>.XXXXXX") and a later
// save of the same target removes it. Removed unless renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& folder, const std::string& targetName, const Failure& failure)
        : folder_(folder)
        , prefix_(temporaryPrefix(targetName))
    {
        fd_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (fd_) {
            ::flock(fd_.get(), LOCK_EX);
            return;
        }
        // No unnamed files here: a named one, locked at once. A cleaner that
        // took it in the instant before the lock has unlinked it; then the
        // name no longer leads to this file and another is made.
        for (;;) {
            const std::string pattern = (folder / (prefix_ + "XXXXXX")).string();
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
            if (!fd_)
                failure.raise(errno);
            path_ = name.data();
            ::flock(fd_.get(), LOCK_EX);
            struct stat mine {
            }, named{};
            if (::fstat(fd_.get(), &mine) == 0 && ::stat(path_.c_str(), &named) == 0 && mine.st_ino == named.st_ino
                && mine.st_dev == named.st_dev)
                return;
        }
    }
    ~TemporaryFile()
    {
        if (!committed_ && !path_.empty())
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_.get(); }

    // Once the data is on disk: gives an unnamed file its hidden name, then
    // closes it, reporting close()'s error. The lock stays, held by a
    // duplicate, until the file is renamed or removed.
    void finishWriting(const Failure& failure)
    {
        if (path_.empty())
            linkIntoFolder(failure);
        lock_.reset(::dup(fd_.get()));
        if (const int error = fd_.close())
            failure.raise(error);
    }

    void renameTo(const std::filesystem::path& target, const Failure& failure)
    {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            failure.raise(errno);
        committed_ = true;
    }

private:
    void linkIntoFolder(const Failure& failure)
    {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        for (;;) {
            const std::string path = (folder_ / (prefix_ + randomSuffix())).string();
            int error = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            // Without /proc, the descriptor itself (this needs privileges).
            if (error == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
                error = ::linkat(fd_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
            if (error == 0) {
                path_ = path;
                return;
            }
            if (error != EEXIST)
                failure.raise(error);
        }
    }

    std::filesystem::path folder_;
    std::string prefix_;
    base::FileDescriptor fd_;
    base::FileDescriptor lock_;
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
            return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
        }
    }
    return 022;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const Failure& failure)
{
    if (const int error = base::writeAll(fd, bytes.data(), bytes.size()))
        failure.raise(error);
}

// Plain read/write, for file systems where the kernel cannot copy directly.
void copyByBuffer(int from, off_t offset, std::uint64_t remaining, int to, const Failure& failure)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        if (const int error = base::readAllAt(from, static_cast<std::uint64_t>(offset), buffer.data(), want)) {
            if (error < 0)
                failure.raise("the recording's spool file is shorter than expected");
            failure.raise(std::string("cannot read the recording: ") + std::strerror(error));
        }
        writeAll(to, {buffer.data(), want}, failure);
        offset += static_cast<off_t>(want);
        remaining -= want;
    }
}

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

void writeContents(int fd, std::span<const std::uint8_t> prefix, int sourceFd, std::uint64_t sourceBytes,
                   std::span<const std::uint8_t> suffix, const Failure& failure)
{
    writeAll(fd, prefix, failure);
    copyRange(sourceFd, sourceBytes, fd, failure);
    writeAll(fd, suffix, failure);
}

}

void writeFileContents(int fd, const std::filesystem::path& name, std::span<const std::uint8_t> prefix, int sourceFd,
                       std::uint64_t sourceBytes, std::span<const std::uint8_t> suffix)
{
    writeContents(fd, prefix, sourceFd, sourceBytes, suffix, Failure(name));
}

namespace {

// A target the save can replace: a name that is no folder.
void requireFileName(const std::string& name, const struct stat* existing, const Failure& failure)
{
    if (name.empty() || name == "." || name == ".." || (existing && S_ISDIR(existing->st_mode)))
        failure.raise(EISDIR);
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}

void requireWritable(const std::filesystem::path& target)
{
    const Failure failure(target);
    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    requireFileName(target.filename().string(), exists ? &existing : nullptr, failure);
    TemporaryFile probe(folderOf(target), target.filename().string(), failure);
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> prefix, int sourceFd,
                         std::uint64_t sourceBytes, std::span<const std::uint8_t> suffix)
{
    const Failure failure(target);
    const std::string name = target.filename().string();
    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    requireFileName(name, exists ? &existing : nullptr, failure);
    const std::filesystem::path folder = folderOf(target);

    removeLeftovers(folder, name);
    TemporaryFile temp(folder, name, failure);
    // mkstemp makes the file private; give it what a newly created file (or
    // the file it replaces) would have.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(temp.fd(), mode) != 0)
        failure.raise(errno);
    writeContents(temp.fd(), prefix, sourceFd, sourceBytes, suffix, failure);
    if (::fsync(temp.fd()) != 0)
        failure.raise(errno);
    temp.finishWriting(failure);
    temp.renameTo(target, failure);

    // Make the rename itself durable. File systems that cannot sync a
    // folder say EINVAL; the data is on disk either way.
    base::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir && ::fsync(dir.get()) != 0 && errno != EINVAL)
        failure.raise(errno);
}

}
