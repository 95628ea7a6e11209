#pragma once

// Runs velmora-convert as a process and reads what it wrote.

#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::cli::test {

inline const char* const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
};

// Runs the converter with the small test SoundFont unless the arguments
// name one; waits for it.
CommandResult runConvert(const QStringList& arguments, const std::filesystem::path& workingDir = {},
                         const std::string& standardInput = {});


void writeText(const std::filesystem::path& file, const std::string& text);
std::string realMidi(const std::string& name);

// Decoded length in seconds of an MP3 file.
double decodedSeconds(const std::filesystem::path& mp3);

}
