#pragma once

// Which channel messages mark a sound starting or ending: where a song's
// last sound is.

#include <cstdint>

namespace velmora::midi {

class SoundEvents {
public:
    // Whether a note starts (a note-on with a velocity above 0).
    static bool startsNote(std::uint8_t status, std::uint8_t velocity)
    {
        return (status & 0xF0) == 0x90 && velocity > 0;
    }

    // Whether the message may start or end a sound, so that sounds() needs it.
    static bool matters(std::uint8_t status, std::uint8_t data1)
    {
        const int kind = status & 0xF0;
        return kind == 0x80 || kind == 0x90 || (kind == 0xB0 && data1 == 64);
    }

    // Whether the message starts or ends a sound: a note-on or note-off, or
    // the release of a sustain pedal that was down (notes it held sound
    // until then; a release while it is up, a reset at the end of a file,
    // ends nothing). Messages in the order they play.
    bool sounds(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        const int kind = status & 0xF0;
        if (kind == 0x80 || kind == 0x90)
            return true;
        if (kind != 0xB0 || data1 != 64)
            return false;
        const std::uint16_t channel = static_cast<std::uint16_t>(1u << (status & 0x0F));
        const bool wasDown = pedalDown_ & channel;
        if (data2 >= 64)
            pedalDown_ |= channel;
        else
            pedalDown_ &= static_cast<std::uint16_t>(~channel);
        return wasDown && data2 < 64;
    }

private:
    std::uint16_t pedalDown_ = 0;  // channels whose sustain pedal is down
};

}
