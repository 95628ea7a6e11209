/*
 * Turns the description of one track into YAML text by plain string building. Each value first
 * becomes a YamlScalar, whose factories do the quoting, rounding and null handling, and line()
 * then puts it after its key at a given indent. metadataYaml() appends the keys in a fixed order
 * and returns the text; saving it is left to the caller.
 */
#include "render/dataset/TrackMetadata.h"

#include "base/Utf8.h"
#include "midi/GmProgramNames.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmora::render {

namespace {

// A double-quoted YAML string: quotes, backslashes and control characters
// escaped; bytes that are not UTF-8 (YAML text must be) as U+FFFD.
std::string quoted(const std::string& value)
{
    std::string out = "\"";
    // The index moves by whole UTF-8 characters, so a multi-byte character is copied in one piece
    // and its later bytes are not tested on their own.
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        const std::size_t length = base::utf8CharacterLength(value, i);
        if (length == 0) {
            out += "\\uFFFD";
            // Just the one bad byte is skipped and reading resumes at the next: a, 0xFF, b keeps
            // both letters with one replacement escape between them.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Four characters and the terminating zero fit: a tab (0x09) is written as \x09.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.append(value, i, length);
        }
        i += length;
    }
    return out + "\"";
}

// The key is written as it stands, unquoted, so it must already be a plain YAML key; only the
// value has been escaped.
void line(std::string& out, int indent, const std::string& key, const YamlScalar& value)
{
    out.append(static_cast<std::size_t>(indent), ' ');
    out += key + ": " + value.yaml() + "\n";
}

}

YamlScalar YamlScalar::null()
{
    return YamlScalar("null");
}

YamlScalar YamlScalar::text(const std::string& value)
{
    return YamlScalar(quoted(value));
}

YamlScalar YamlScalar::boolean(bool value)
{
    return YamlScalar(value ? "true" : "false");
}

YamlScalar YamlScalar::integer(std::int64_t value)
{
    return YamlScalar(std::to_string(value));
}

YamlScalar YamlScalar::unsignedInteger(std::uint64_t value)
{
    return YamlScalar(std::to_string(value));
}

YamlScalar YamlScalar::number(double value, int decimals)
{
    // A loudness of minus infinity, which the meters give for sound too quiet to measure, ends up
    // as null.
    if (!std::isfinite(value))
        return null();
    char text[64];
    // to_chars ignores the locale, so the decimal point cannot turn into a comma. With two
    // decimals, -14.256 gives "-14.26", while -0.004 gives "-0.00", which loses its sign below.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string written(text, ec == std::errc() ? end : text);
    // "-0.00" is 0 rounded: written without its sign.
    if (written.find_first_not_of("-0.") == std::string::npos && !written.empty() && written.front() == '-')
        written.erase(0, 1);
    return YamlScalar(written);
}

YamlScalar YamlScalar::number(std::optional<double> value, int decimals)
{
    return value ? number(*value, decimals) : null();
}

// The drum flag is tested first, so a drum stem's program number does not affect its class.
std::string instrumentClass(int program, bool isDrum)
{
    return isDrum ? std::string("Drums") : std::string(midi::gmFamilyName(program));
}

std::string metadataYaml(const TrackMetadata& track)
{
    using Y = YamlScalar;
    std::string out = "# A track of a data set, written by velmora-convert " + track.programVersion + "\n";
    line(out, 0, "source_file", Y::text(track.sourceFile));
    line(out, 0, "source_sha256", Y::text(track.sourceSha256));
    line(out, 0, "program", Y::text("velmora-convert"));
    line(out, 0, "program_version", Y::text(track.programVersion));
    line(out, 0, "synth", Y::text(track.synth));
    // An empty string stands for "not known or not one value" and is written as null, not as an
    // empty quoted string.
    const auto textOrNull = [](const std::string& text) { return text.empty() ? Y::null() : Y::text(text); };
    line(out, 0, "soundfont", textOrNull(track.soundFont));
    line(out, 0, "soundfont_sha256", textOrNull(track.soundFontSha256));
    line(out, 0, "seed", track.seed ? Y::unsignedInteger(*track.seed) : Y::null());
    out += "settings:\n";
    for (const auto& [key, value] : track.settings)
        line(out, 2, key, value);
    line(out, 0, "audio_dir", Y::text("stems"));
    line(out, 0, "midi_dir", Y::text("MIDI"));
    line(out, 0, "mix_file", Y::text(track.mixFile));
    line(out, 0, "sample_rate", Y::integer(track.sampleRate));
    line(out, 0, "channels", Y::integer(track.channels));
    line(out, 0, "samples", Y::integer(track.samples));
    line(out, 0, "integrated_loudness", Y::number(track.integratedLufs, 2));
    line(out, 0, "true_peak_dbtp", Y::number(track.truePeakDbtp, 2));
    // An absent gain means the track was not normalised; the next key then still holds a number,
    // 0.00, rather than null.
    line(out, 0, "normalized", Y::boolean(track.gainDb.has_value()));
    line(out, 0, "overall_gain_db", Y::number(track.gainDb.value_or(0.0), 2));
    // A bare "stems:" with nothing under it would read as null, so a track without stems gets an
    // explicit empty mapping.
    if (track.stems.empty()) {
        out += "stems: {}\n";
        return out;
    }
    out += "stems:\n";
    // Each stem is a mapping under its id, so ids must differ within a track or the keys would
    // collide.
    for (const StemMetadata& stem : track.stems) {
        out += "  " + stem.id + ":\n";
        line(out, 4, "audio_rendered", Y::boolean(stem.audioRendered));
        line(out, 4, "audio_file", stem.audioFile.empty() ? Y::null() : Y::text(stem.audioFile));
        line(out, 4, "midi_saved", Y::boolean(true));
        line(out, 4, "midi_file", Y::text(stem.midiFile));
        line(out, 4, "channel", Y::integer(stem.channel));
        line(out, 4, "program_num", Y::integer(stem.program));
        line(out, 4, "midi_program_name",
             Y::text(stem.isDrum ? std::string("Drums") : std::string(midi::gmProgramName(stem.program))));
        line(out, 4, "inst_class", Y::text(instrumentClass(stem.program, stem.isDrum)));
        line(out, 4, "is_drum", Y::boolean(stem.isDrum));
        line(out, 4, "integrated_loudness", Y::number(stem.integratedLufs, 2));
        line(out, 4, "soundfont", textOrNull(stem.soundFont));
        line(out, 4, "soundfont_sha256", textOrNull(stem.soundFontSha256));
        line(out, 4, "gain_db", Y::number(stem.gainDb, 2));
        // The length written is the mix's, also for a stem that has no audio file.
        line(out, 4, "samples", Y::integer(track.samples));
    }
    return out;
}

}
