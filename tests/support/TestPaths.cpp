#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

namespace velmora::test {

std::filesystem::path sharedDir()
{
    if (const char* dir = std::getenv("VELMORA_SHARED_DIR"); dir && *dir)
        return dir;
    return VELMORA_DEFAULT_SHARED_DIR;
}

std::filesystem::path midiFile(const std::string& relative)
{
    return sharedDir() / "midi" / relative;
}

namespace {
struct ScratchRoot {
    std::filesystem::path path;
    ScratchRoot()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path()
            / ("velmora-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~ScratchRoot()
    {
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
    std::lock_guard lock(mutex);
    auto dir = root.path / std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir;
}

}
