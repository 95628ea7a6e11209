#pragma once

#include <array>
#include <cstdint>
#include <optional>

// MPEG audio Layer III frame arithmetic: which MPEG version a sample rate
// belongs to, which bitrates that version allows, and frame headers. Pure
// functions, callable from any thread.
namespace velmora::codec::mpeg {

enum class Version { Mpeg1, Mpeg2, Mpeg25 };

// The version that carries this sample rate, or nothing for a rate no MPEG
// Layer III stream (and so no LAME encoder) supports.
std::optional<Version> versionForRate(int sampleRate);

// Bitrate index (1..14) of a kbps value in the version's table, or 0 when
// the version does not allow that bitrate (LAME's tables: MPEG-2.5 stops at
// 64 kbps).
int bitrateIndex(Version version, int kbps);
// kbps for a bitrate index 1..14 (0 when the index is unused).
int bitrateForIndex(Version version, int index);

// The rate a header's sample-rate index (0..2) means in the version (0 for 3).
int sampleRateForIndex(Version version, int index);

int samplesPerFrame(Version version);
// Bytes of side information after the 4-byte header (no CRC).
int sideInfoSize(Version version, int channels);
// Size in bytes of a frame without the padding slot.
int frameSize(Version version, int kbps, int sampleRate);

// The 4 header bytes of a Layer III frame without CRC and without padding,
// joint stereo for two channels (as the encoder is set up), original bit set.
std::array<std::uint8_t, 4> frameHeader(Version version, int bitrateIndex, int sampleRate, int channels);

}
