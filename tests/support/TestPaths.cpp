/*
 * Locates the MIDI test files and hands out numbered scratch folders below one randomly named
 * root, made on the first request and shared by the whole process.
 */
#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

namespace velmora::test {

std::filesystem::path midiDir()
{
    return VELMORA_TEST_MIDI_DIR;
}

std::filesystem::path midiFile(const std::string& relative)
{
    return midiDir() / relative;
}

namespace {
struct ScratchRoot {
    std::filesystem::path path;
    ScratchRoot()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("velmora-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~ScratchRoot()
    {
        // With an error_code, remove_all reports a failed removal instead of throwing; an
        // exception leaving this destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}

std::filesystem::path scratchDir()
{
    static ScratchRoot root;
    static std::mutex mutex;
    static int counter = 0;
    // Guards the counter, so that calls from several threads get different folders.
    std::lock_guard lock(mutex);
    auto dir = root.path / std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir;
}

}
