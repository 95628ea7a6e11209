#pragma once

// SHA-256 (FIPS 180-4), for naming what a data set was made from: the
// SoundFont and the MIDI files, by content.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::base {

class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t bytes);
    // The digest in lowercase hexadecimal; the hash takes nothing after it.
    std::string hex();

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The SHA-256 of `text`, in hexadecimal.
std::string sha256Hex(std::string_view text);

// The SHA-256 of a file's bytes, in hexadecimal. Throws std::runtime_error
// naming the file when it cannot be read.
std::string fileSha256Hex(const std::filesystem::path& file);

}
