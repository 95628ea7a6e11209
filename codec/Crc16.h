#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::codec {

// CRC-16 with polynomial x^16+x^15+x^2+1, bit-reflected, initial value 0:
// the checksum MP3 Info tags carry for the tag itself and for the music.
class Crc16 {
public:
    void update(const std::uint8_t* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            value_ = static_cast<std::uint16_t>((value_ >> 8) ^ table()[(value_ ^ data[i]) & 0xFF]);
    }
    std::uint16_t value() const { return value_; }

private:
    static const std::array<std::uint16_t, 256>& table()
    {
        static constexpr std::array<std::uint16_t, 256> t = [] {
            std::array<std::uint16_t, 256> r{};
            for (unsigned i = 0; i < 256; ++i) {
                unsigned c = i;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
                r[i] = static_cast<std::uint16_t>(c);
            }
            return r;
        }();
        return t;
    }

    std::uint16_t value_ = 0;
};

}
