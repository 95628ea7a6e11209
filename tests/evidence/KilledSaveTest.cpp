// A program killed in the middle of a save leaves the old file or the new
// one, never a half-written file, and no half-written copy beside it.

#include "tests/evidence/EvidenceKit.h"

#include "tests/codec/AudioCheck.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::evidence {
namespace {

namespace fs = std::filesystem;
using codec::WaveFormat;

constexpr int kKills = 30;
constexpr int kNewSeconds = 20;  // the child's recording
constexpr double kOldSeconds = 3;
const WaveFormat kFormat{WaveFormat::Encoding::Mp3, 24000, 2, 56, 0};

// One run of evidence_save_loop, killed when the object goes.
class SaveLoop {
public:
    SaveLoop(const fs::path& target, const fs::path& spool)
    {
        const std::string program = VELMORA_SAVE_LOOP, t = target.string(), seconds = std::to_string(kNewSeconds),
                          s = spool.string();
        char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(t.c_str()),
                              const_cast<char*>(seconds.c_str()), const_cast<char*>(s.c_str()), nullptr};
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls until exec.
            ::dup2(fds[1], STDOUT_FILENO);
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~SaveLoop()
    {
        kill();
        ::close(out_);
    }

    // Waits for the child's next line; false when it ended or did not
    // write one within the time.
    bool waitFor(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto eol = buffer_.find('\n'); eol != std::string::npos) {
                const std::string got = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                if (got == line)
                    return true;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Whether files can be created unnamed in `dir`, so that only a complete
// file ever gets a name there.
bool supportsUnnamedFiles(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(KilledSave, TheTargetIsAlwaysTheOldOrTheNewFileAndNoHalfWrittenCopyStays)
{
    // On a tmpfs of its own when possible, so no other file system's quirks
    // decide the outcome; else in the scratch folder.
    TmpfsMount tmpfs("size=16m");
    const fs::path folder = tmpfs.mounted() ? tmpfs.path() : velmora::test::scratchDir();
    const fs::path target = folder / "take.mp3";
    const fs::path spool = velmora::test::scratchDir();
    const bool unnamed = supportsUnnamedFiles(folder);

    codec::Recording old(kFormat, codec::test::kInputRate, spool);
    codec::test::feedTones(old, static_cast<std::int64_t>(kOldSeconds * codec::test::kInputRate));
    old.save(target);
    const auto oldBytes = codec::test::readFile(target);
    const auto oldFrames =
        codec::test::expectedFrames(static_cast<std::int64_t>(kOldSeconds * codec::test::kInputRate), 24000);
    ASSERT_EQ(measureMp3(target).frames, oldFrames);

    // A first child learns the new file and how long one save takes.
    std::vector<std::uint8_t> newBytes;
    std::chrono::duration<double> saveTime{};
    {
        SaveLoop child(target, spool);
        ASSERT_TRUE(child.waitFor("ready")) << "the save loop did not start";
        const auto start = std::chrono::steady_clock::now();
        constexpr int kSaves = 5;
        for (int i = 0; i < kSaves; ++i)
            ASSERT_TRUE(child.waitFor("saved"));
        saveTime = (std::chrono::steady_clock::now() - start) / kSaves;
        child.kill();
        newBytes = codec::test::readFile(target);
        const Mp3Length decoded = measureMp3(target);
        EXPECT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.frames, codec::test::expectedFrames(kNewSeconds * codec::test::kInputRate, 24000));
    }

    // Kills land anywhere in the first four saves after "ready", so some
    // find the old file still in place and most a save under way.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("kill moments from seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, 4.0 * saveTime.count());
    int sawOld = 0, sawNew = 0, sawNamedCopy = 0;
    for (int i = 0; i < kKills; ++i) {
        old.save(target);
        SaveLoop child(target, spool);
        ASSERT_TRUE(child.waitFor("ready")) << "the save loop did not start";
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        child.kill();

        const auto bytes = codec::test::readFile(target);
        if (bytes == oldBytes) {
            ++sawOld;
        } else if (bytes == newBytes) {
            ++sawNew;
        } else {
            ADD_FAILURE() << "kill " << i << " left a target of " << bytes.size() << " bytes that is neither version ("
                          << oldBytes.size() << " or " << newBytes.size() << "): " << measureMp3(target).error;
        }
        for (const auto& name : otherEntries(folder, {"take.mp3"})) {
            // Only where files can be written unnamed: a complete copy may be
            // caught in the instant between getting its name and replacing
            // the target. Anything else is a half-written leftover.
            const bool completeCopy = unnamed && codec::test::readFile(folder / name) == newBytes;
            sawNamedCopy += completeCopy;
            EXPECT_TRUE(completeCopy || !unnamed) << "kill " << i << " left " << name << " beside the target";
        }
    }
    std::printf("one save: %.2f ms; %d kills found the old file, %d the new one; %d complete named copies%s\n",
                1000 * saveTime.count(), sawOld, sawNew, sawNamedCopy,
                unnamed ? "" : "; this file system cannot create unnamed files, so leftovers wait for the next save");
    EXPECT_GT(sawNew, 0) << "no kill came after a complete save";

    // The next save clears what killed saves left.
    old.save(target);
    EXPECT_EQ(codec::test::readFile(target), oldBytes);
    EXPECT_EQ(otherEntries(folder, {"take.mp3"}), std::vector<std::string>{});
}

TEST(KilledSave, TheNextSaveRemovesLeftoversButNotTheFileOfASaveInProgress)
{
    const fs::path folder = velmora::test::scratchDir();
    const auto make = [&](const std::string& name) { std::ofstream(folder / name) << "partial"; };
    make(".take.mp3.AbC123");  // left by a killed save
    make(".take.mp3.XyZ789");  // another save is writing it
    make(".take.mp3.keep");    // not a temporary file's name
    make(".song.mp3.AbC123");  // another target's
    const int busy = ::open((folder / ".take.mp3.XyZ789").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    codec::Recording recording(kFormat, codec::test::kInputRate, velmora::test::scratchDir());
    codec::test::feedTones(recording, codec::test::kInputRate / 2);
    recording.save(folder / "take.mp3");
    ::close(busy);
    EXPECT_EQ(otherEntries(folder, {"take.mp3"}),
              (std::vector<std::string>{".song.mp3.AbC123", ".take.mp3.XyZ789", ".take.mp3.keep"}));
}

}
}
