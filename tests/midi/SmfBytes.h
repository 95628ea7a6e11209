/*
 * Assembles Standard MIDI Files in memory from raw event bytes. smf() joins a header and one chunk
 * per track body, riffChunk() wraps finished bytes, and operator+ strings pieces together; bodies
 * are copied unchecked, so malformed tracks can be built too.
 */
#pragma once

// Builds small MIDI files byte by byte for the reader's tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmora::midi::test {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `size` bytes of value, highest first: 300 in two bytes is 01 2C.
inline void putBigEndian(Bytes& out, std::uint32_t value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes chunk(const char* tag, const Bytes& body)
{
    Bytes out(tag, tag + 4);
    putBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The track count is taken as given, so it can disagree with the chunks that follow.
inline Bytes header(int format, int tracks, std::uint16_t division)
{
    Bytes body;
    putBigEndian(body, format, 2);
    putBigEndian(body, tracks, 2);
    putBigEndian(body, division, 2);
    return chunk("MThd", body);
}

// A whole file: header plus one MTrk chunk per track body.
inline Bytes smf(int format, std::uint16_t division, std::initializer_list<Bytes> tracks)
{
    Bytes out = header(format, static_cast<int>(tracks.size()), division);
    for (const auto& track : tracks) {
        const Bytes c = chunk("MTrk", track);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// RIFF chunks: little-endian sizes, padded to an even length.
inline Bytes riffChunk(const char* tag, const Bytes& body)
{
    Bytes out(tag, tag + 4);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte is not counted in the size written above.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// Bytes is a std::vector, so argument-dependent lookup misses this operator; other namespaces need
// a using-declaration.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}
