/*
 * Compares two ways of finding the lengths of MIDI files: reading only a file's info and reading
 * the whole song. Both go through the same timing loop, which takes the reader as a function and
 * gives back a rate and the summed length. The sums must agree before a figure is printed.
 */
#include "bench/LengthsBench.h"

#include "midi/MidiFile.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>

namespace velmora::bench {
namespace {

struct Rate {
    double perWallSecond = 0;
    double perCpuSecond = 0;  // this process's CPU time: what the machine's other load leaves out
};

// Files read per second, reading the list over and over for `seconds`.
Rate filesPerSecond(const std::vector<std::filesystem::path>& files, double seconds,
                    const std::function<std::int64_t(const std::filesystem::path&)>& read, std::int64_t& totalUs)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    std::size_t done = 0;
    double elapsed = 0;
    do {
        // Reset on each pass, so it ends as the sum of one pass and can be compared however many
        // passes each reader managed.
        totalUs = 0;
        for (const auto& file : files)
            totalUs += read(file);
        done += files.size();
        // Looked at only after a full pass, so at least one pass runs and the last may overshoot.
        // With 100 files, 0.4 s a pass and a limit of 1 s, three passes give 300 / 1.2 = 250 files
        // a second.
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return {static_cast<double>(done) / elapsed, static_cast<double>(done) / cpu};
}

}

void runLengthsBench(const std::vector<std::filesystem::path>& files, double seconds, std::ostream& out)
{
    if (files.empty())
        throw std::runtime_error("no MIDI files given");
    std::int64_t infoUs = 0, songUs = 0;
    const Rate info = filesPerSecond(
        files, seconds, [](const auto& f) { return midi::readSongInfo(f).lengthUs; }, infoUs);
    const Rate song = filesPerSecond(
        files, seconds, [](const auto& f) { return midi::readMidiFile(f).lengthUs; }, songUs);
    if (infoUs != songUs)
        throw std::runtime_error("the two readings disagree on the lengths");
    // Whole seconds, the rest cut off: 1'999'999 us prints as 1.
    out << "lengths files=" << files.size() << " music_s=" << infoUs / 1'000'000
        << " info_files_per_s=" << info.perWallSecond << " info_files_per_cpu_s=" << info.perCpuSecond
        << " song_files_per_s=" << song.perWallSecond << " song_files_per_cpu_s=" << song.perCpuSecond << std::endl;
}

}
