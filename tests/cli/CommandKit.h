#pragma once

// Runs velmora-convert as a process and reads what it wrote.

#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::cli::test {

inline const char* const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Short real files of tests/midi/real, by name, and their lengths.
inline const std::string kScale = "jazzsoft__test-c-major-scale.mid";  // events end at 4.0 s
inline const std::string kUnicode = "fluidsynth__ⓉⒺⓈⓉ.mid";            // 2.4 s
inline const std::string kTiny = "fluidsynth__1424.mid";               // one note, 0.16 s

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
