#pragma once

// A SoundFont 2 or SF3 file, parsed once and then only read: every
// synthesizer of the process shares one through a shared_ptr<const
// SoundFont>. The samples are copied at load, each followed and preceded by
// silence so that interpolation may read a few frames past either end:
// plain 16-bit ones stay 16-bit (half the memory; the interpolation widens
// them), 24-bit ones (an sm24 chunk) and SF3's Ogg Vorbis ones are decoded
// to float.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/synth/Generators.h"

namespace velmora::synth {

// A file that cannot be read as a SoundFont; the message names the file and
// what is wrong with it.
class SoundFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A modulator as the file gives it: 16-bit source operators (index, CC
// flag, direction, polarity, curve), a destination generator (or, with bit
// 15, another modulator of the same zone), an amount and a transform.
struct Modulator {
    std::uint16_t source = 0;
    std::uint16_t destination = 0;
    std::int16_t amount = 0;
    std::uint16_t amountSource = 0;
    std::uint16_t transform = 0;

    // The same modulator in the SoundFont's sense: a later one replaces it.
    bool sameKind(const Modulator& o) const
    {
        return source == o.source && destination == o.destination && amountSource == o.amountSource
            && transform == o.transform;
    }
};

// One zone's generators: the values it sets (set bit per generator) and its
// key and velocity ranges.
struct Zone {
    std::array<std::int16_t, GenCount> gens{};
    std::uint64_t setMask = 0;
    std::uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
    int link = -1;  // instrument (preset zone) or sample (instrument zone) index
    std::vector<Modulator> modulators;

    bool isSet(int gen) const { return (setMask >> gen) & 1; }
    bool contains(int key, int velocity) const
    {
        return key >= keyLo && key <= keyHi && velocity >= velLo && velocity <= velHi;
    }
};

struct Instrument {
    std::string name;
    Zone global;  // generators and modulators every zone starts from
    std::vector<Zone> zones;
};

struct Preset {
    std::string name;
    int bank = 0;
    int program = 0;
    Zone global;
    std::vector<Zone> zones;
};

// A sample's place in the SoundFont's frames (frame indices, end and loop end
// exclusive) and how it was recorded.
struct Sample {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    int sampleRate = 44100;
    int originalPitch = 60;
    int pitchCorrection = 0;  // cents
    bool rom = false;         // a ROM sample: not in the file, never played
};

class SoundFont {
public:
    // Throws SoundFontError naming the file and what is wrong.
    static std::shared_ptr<const SoundFont> load(const std::filesystem::path& path);
    // The same from bytes in memory; `name` stands for the file in messages.
    static std::shared_ptr<const SoundFont> fromBytes(const std::uint8_t* bytes, std::size_t size,
                                                      const std::string& name);

    const std::string& name() const { return name_; }
    const std::vector<Preset>& presets() const { return presets_; }
    const std::vector<Instrument>& instruments() const { return instruments_; }
    const std::vector<Sample>& sampleHeaders() const { return sampleHeaders_; }
    // Every sample's frames, mono, in one of two forms: 16-bit (full scale
    // 32768) or float in [-1, 1]; the other is nullptr.
    const std::int16_t* shortFrames() const { return samples_.shorts(); }
    const float* floatFrames() const { return samples_.floats(); }
    std::size_t sampleCount() const { return samples_.size(); }
    // Frame i as a float in [-1, 1], whichever the form.
    float frame(std::size_t i) const
    {
        return samples_.shorts() ? static_cast<float>(samples_.shorts()[i]) * (1.0f / 32768.0f) : samples_.floats()[i];
    }

    // Frames in memory of their own, left uninitialised until the loader
    // fills them (on several threads, which share the cost of the first
    // touch of a few hundred megabytes). Huge pages were tried: the kernel's
    // compaction for them made loading erratic (40 to 600 ms).
    class SamplePool {
    public:
        SamplePool() = default;
        ~SamplePool();
        SamplePool(const SamplePool&) = delete;
        SamplePool& operator=(const SamplePool&) = delete;
        // Uninitialised room for `frames` 16-bit frames, or float ones.
        void allocate(std::size_t frames, bool shortFrames);
        std::int16_t* shorts() { return shorts_; }
        const std::int16_t* shorts() const { return shorts_; }
        float* floats() { return floats_; }
        const float* floats() const { return floats_; }
        std::size_t size() const { return size_; }

    private:
        void* data_ = nullptr;
        std::int16_t* shorts_ = nullptr;
        float* floats_ = nullptr;
        std::size_t size_ = 0;
        std::size_t bytes_ = 0;
    };

    // The preset of (bank, program), or nullptr.
    const Preset* find(int bank, int program) const;

    // Silence kept before and after every sample's frames.
    static constexpr int kPadding = 8;
    // And after the last: vector reads run up to a few dozen frames past
    // the last frame they use.
    static constexpr int kTailPadding = 64;

private:
    friend class SoundFontParser;
    std::string name_;
    std::vector<Preset> presets_;
    std::vector<Instrument> instruments_;
    std::vector<Sample> sampleHeaders_;
    SamplePool samples_;
    std::vector<int> presetIndex_;  // presets_ sorted by (bank, program)
};

}
