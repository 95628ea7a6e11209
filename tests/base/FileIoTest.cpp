// Whole reads and writes go on through interrupted calls and short
// transfers, and name the end of a file and a failed call apart.

#include "base/FileIo.h"
#include "base/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

namespace velmora::base::test {
namespace {

// Plain counting repeats every 256 bytes, so a lost or doubled run of 256 would go unseen.
// Altering each 251st byte by its position breaks the repetition: byte 502 would be 246 and
// becomes 246 ^ 1 = 247.
std::vector<std::uint8_t> counting(std::size_t bytes)
{
    std::vector<std::uint8_t> data(bytes);
    std::iota(data.begin(), data.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < data.size(); i += 251)
        data[i] ^= static_cast<std::uint8_t>(i >> 8);
    return data;
}

TEST(FileIo, AWriteInterruptedBySignalsAndCutShortByAPipeArrivesWholeAndInOrder)
{
    // No SA_RESTART: a signal makes a blocked write return EINTR, or the
    // bytes it moved so far.
    struct sigaction action { };
    // The handler is empty but needed: SIGUSR1 by default ends the process, and an ignored signal
    // would not interrupt the write.
    action.sa_handler = [](int) {};
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    // 8 MiB is far more than a pipe holds by default, so the writer blocks again and again while
    // signals arrive.
    const auto data = counting(8 << 20);

    std::vector<std::uint8_t> received;
    std::thread reader([&] {
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    const pthread_t writer = ::pthread_self();
    std::atomic<bool> writing{true};
    std::thread interrupter([&] {
        while (writing)
            ::pthread_kill(writer, SIGUSR1);
    });

    const int result = writeAll(writeEnd.get(), data.data(), data.size());
    writing = false;
    interrupter.join();
    // The order matters here. The interrupter is joined before the old handler returns, since a
    // late signal could then end the process. The write end is closed before the reader is joined,
    // since read() reports the end only once no writer is left.
    writeEnd = FileDescriptor();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(result, 0);
    // Compared inside EXPECT_TRUE so that a failure prints sizes and not megabytes of bytes.
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes, or not in order";
}

TEST(FileIo, ReadsAndWritesAtAnOffsetAndTellTheEndOfTheFileFromAFailure)
{
    char name[] = "/tmp/velmora-file-io.XXXXXX";
    FileDescriptor file(::mkstemp(name));
    ASSERT_TRUE(file);
    ::unlink(name);
    const auto data = counting(100'000);

    ASSERT_EQ(writeAllAt(file.get(), 1000, data.data(), data.size()), 0);
    std::vector<std::uint8_t> back(data.size());
    EXPECT_EQ(readAllAt(file.get(), 1000, back.data(), back.size()), 0);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0) << "reads and writes at an offset leave the file offset alone";

    // The file ends at 1000 + 100,000 = 101,000 and this read would end at 101,001. The result -1
    // cannot be mistaken for an errno value, which is positive.
    EXPECT_EQ(readAllAt(file.get(), 1001, back.data(), back.size()), -1) << "one byte past the end";
    EXPECT_EQ(readAllAt(-1, 0, back.data(), 1), EBADF);
    EXPECT_EQ(writeAll(-1, data.data(), 1), EBADF);

    // The descriptor is valid but not open for writing, which also gives EBADF.
    FileDescriptor readOnly(::open("/dev/null", O_RDONLY));
    EXPECT_EQ(writeAllAt(readOnly.get(), 0, data.data(), 1), EBADF);
}

TEST(FileIo, AFullDiskIsNamed)
{
    // Each write to this device fails with ENOSPC, so no real disk has to be filled.
    FileDescriptor full(::open("/dev/full", O_WRONLY));
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    const auto data = counting(10);
    EXPECT_EQ(writeAll(full.get(), data.data(), data.size()), ENOSPC);
}

}
}
