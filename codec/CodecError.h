#pragma once

#include <stdexcept>
#include <string>

namespace velmora::codec {

// A template wave file that cannot be read or describes a format this
// program cannot record. The message starts with the file name.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A recording that could not be written to its target. The message names
// the target and the reason ("Cannot save /x/out.mp3: No space left on device").
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A recording that cannot be set up (encoder refuses the format, no spool).
class RecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An MP3 file that cannot be opened or decoded. The message names the file
// and the reason ("Cannot decode /x/out.mp3: ...").
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}
