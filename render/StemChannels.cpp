/*
 * Walks the songs' events in playing order and notes, for each channel, the program in force at
 * its first sounding note. Each channel that has one becomes a stem, in channel order, with a file
 * name made from its position or its instrument. The stemsFolder functions then say which folder
 * those files go to.
 */
#include "render/StemChannels.h"

#include "midi/GmProgramNames.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

namespace velmora::render {

namespace {

constexpr int kChannels = 16;
constexpr int kDrumChannel = 9;

// "Acoustic Guitar (nylon)" as "acoustic-guitar-nylon".
std::string fileWord(std::string_view name)
{
    std::string word;
    for (const char c : name) {
        // The cast matters: a negative char passed to isalnum or tolower is undefined behaviour. A
        // run of other characters gives one hyphen, and none at the start.
        if (std::isalnum(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!word.empty() && word.back() != '-')
            word += '-';
    }
    // The closing bracket of "(nylon)" leaves a hyphen at the end, which goes here.
    while (!word.empty() && word.back() == '-')
        word.pop_back();
    return word;
}

}

std::vector<StemChannel> stemChannels(const std::vector<SongFile>& songs, StemNaming naming)
{
    // Kept across the songs, unlike `program` below: the first song to play a channel decides its
    // name, and a channel still empty at the end gets no stem.
    std::array<std::optional<int>, kChannels> firstProgram;
    for (const SongFile& song : songs) {
        std::array<int, kChannels> program{};  // a reset sets every channel to program 0
        for (const midi::Event event : song.song->events) {
            const int channel = static_cast<int>(event.status & 0x0F);
            switch (event.status & 0xF0) {
            case 0xC0:
                program[static_cast<std::size_t>(channel)] = static_cast<int>(event.data1);
                break;
            case 0x90:
                // A note-on of velocity 0 is a note-off, so it does not count. With program 24, a
                // note, then program 40, the channel stays at 24.
                if (event.data2 > 0 && !firstProgram[static_cast<std::size_t>(channel)])
                    firstProgram[static_cast<std::size_t>(channel)] = program[static_cast<std::size_t>(channel)];
                break;
            }
        }
    }
    std::vector<StemChannel> stems;
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto& program = firstProgram[static_cast<std::size_t>(channel)];
        if (!program)
            continue;
        char number[8];
        if (naming == StemNaming::Numbered) {
            // Counts stems, not channels: if only channels 0 and 9 play, they become S00 and S01.
            std::snprintf(number, sizeof number, "S%02zu", stems.size());
            stems.push_back({channel, number, *program});
            continue;
        }
        // The channel number keeps names apart when two channels play the same program.
        std::snprintf(number, sizeof number, "%02d-", channel + 1);
        stems.push_back(
            {channel,
             number + (channel == kDrumChannel ? std::string("drums") : fileWord(midi::gmProgramName(*program))),
             *program});
    }
    return stems;
}

std::filesystem::path stemsFolder(const std::filesystem::path& target)
{
    // concat adds to the whole name, so "a.flac" and "a.wav" get folders of their own.
    return std::filesystem::path(target).concat(".stems");
}

std::filesystem::path stemsFolder(const std::filesystem::path& target, const CompanionFiles& files)
{
    return files.stemsFolder.empty() ? stemsFolder(target) : files.stemsFolder;
}

}
