#pragma once

// A data set's track described in its metadata.yaml: what it was made from
// (the source, the SoundFont, the synthesizer, every setting, the program's
// version) and what it holds (the mix, and per stem its channel, program,
// instrument class, drum flag and loudness), with the keys of the Slakh
// layout where they apply. Nothing in it depends on the time, the machine
// or the run (-j, the shard): the same inputs give the same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::render {

// A value as YAML writes it: a string always double-quoted, numbers in the
// C locale's form, whatever the process's locale.
class YamlScalar {
public:
    static YamlScalar null();
    static YamlScalar text(const std::string& value);
    static YamlScalar boolean(bool value);
    static YamlScalar integer(std::int64_t value);
    static YamlScalar unsignedInteger(std::uint64_t value);
    // Fixed, `decimals` after the point; null when not finite.
    static YamlScalar number(double value, int decimals);
    static YamlScalar number(std::optional<double> value, int decimals);
    const std::string& yaml() const { return yaml_; }

private:
    explicit YamlScalar(std::string yaml) : yaml_(std::move(yaml)) { }
    std::string yaml_;
};

using YamlFields = std::vector<std::pair<std::string, YamlScalar>>;

struct StemMetadata {
    std::string id;   // "S00"
    int channel = 0;  // 1..16
    int program = 0;  // 0..127, the program of its first note
    bool isDrum = false;
    // False for a stem silent after its gain, which has no audio file.
    bool audioRendered = true;
    std::optional<double> integratedLufs;
    std::string audioFile;  // relative to the track: "stems/S00.flac"; empty when not rendered
    std::string midiFile;   // "MIDI/S00.mid"
    // What it played from, and the gain it got before the mix.
    std::string soundFont;
    std::string soundFontSha256;
    double gainDb = 0;
};

struct TrackMetadata {
    std::string sourceFile;  // the MIDI file, as the run resolved it
    std::string sourceSha256;
    std::string programVersion;
    std::string synth;  // "fluidsynth" or "velmora"
    // The SoundFont every stem played from; empty when they played from
    // different ones (each stem's is its own).
    std::string soundFont;
    std::string soundFontSha256;
    std::optional<std::uint64_t> seed;
    // How the track was rendered, each setting of the run.
    YamlFields settings;
    // The mix.
    std::string mixFile;  // "mix.flac"
    int sampleRate = 0;
    int channels = 0;
    std::int64_t samples = 0;
    std::optional<double> integratedLufs;
    std::optional<double> truePeakDbtp;
    std::optional<double> gainDb;  // the normalisation's, every stem's too
    std::vector<StemMetadata> stems;
};

// The Slakh instrument class of a stem: "Drums" for the drum channel, else
// its program's General MIDI family ("Piano", "Bass"...).
std::string instrumentClass(int program, bool isDrum);

// The YAML text of metadata.yaml.
std::string metadataYaml(const TrackMetadata& track);

}
