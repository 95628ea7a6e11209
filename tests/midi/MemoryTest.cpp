// The reader's memory on the densest files: every heap allocation of this
// test binary is counted, and the peak while a file is read is compared
// with the file's size.

#include "midi/MidiFile.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front of it, so delete knows what it frees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = liveBytes += size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) { }
    return block + kHeader;
}

void countedFree(void* p) noexcept
{
    if (!p)
        return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}

void* operator new(std::size_t size)
{
    return countedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return countedAlloc(size);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace velmora::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file of about `size` bytes whose tracks are nothing but events of
// `eventBytes` bytes each under running status: delta 0 and two data bytes
// (notes) or one (channel pressure, the densest a file can be).
Bytes denseFile(std::size_t size, int tracks, int eventBytes)
{
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, std::uint8_t(tracks > 1), 0, std::uint8_t(tracks), 0x01, 0xE0};
    const std::size_t events = (size - file.size()) / tracks / eventBytes;
    for (int t = 0; t < tracks; ++t) {
        const std::size_t start = file.size();
        file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        if (eventBytes == 3) {
            file.insert(file.end(), {0x00, std::uint8_t(0x90 + t), 0x3C, 0x40});
            for (std::size_t i = 1; i < events; ++i)
                file.insert(file.end(), {0x00, std::uint8_t(0x30 + i % 48), std::uint8_t(i % 2 ? 0x00 : 0x40)});
        } else {
            file.insert(file.end(), {0x00, std::uint8_t(0xD0 + t), 0x40});
            for (std::size_t i = 1; i < events; ++i)
                file.insert(file.end(), {0x00, std::uint8_t(i % 128)});
        }
        file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
        const std::uint32_t length = static_cast<std::uint32_t>(file.size() - start - 8);
        for (int i = 0; i < 4; ++i)
            file[start + 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    return file;
}

// The peak of everything the reader holds at once (the file's bytes, the
// song, anything in between), as a multiple of the file's size.
TEST(Memory, ReadingADenseFileNeedsAtMostFourTimesItsSize)
{
    const struct {
        int tracks;
        int eventBytes;
    } cases[] = {{1, 3}, {2, 3}, {1, 2}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tracks << " track(s) of " << c.eventBytes << "-byte events");
        const auto path = test::scratchDir() / "dense.mid";
        std::size_t fileSize = 0;
        {
            const Bytes file = denseFile(4 << 20, c.tracks, c.eventBytes);
            fileSize = file.size();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        }
        const std::size_t before = liveBytes;
        peakBytes = before;
        std::size_t events = 0;
        {
            const Song song = readMidiFile(path);
            events = song.events.size();
        }
        const double ratio = double(peakBytes - before) / double(fileSize);
        std::printf("%d track(s) of %d-byte events, %zu bytes, %zu events: peak %.2f times the file's size\n", c.tracks,
                    c.eventBytes, fileSize, events, ratio);
        EXPECT_GT(events, fileSize / c.eventBytes - 16 * c.tracks);  // all but the headers
        EXPECT_LE(ratio, 4.0);
    }
}

}
}
