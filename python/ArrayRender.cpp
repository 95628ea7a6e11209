/*
 * Renders one MIDI file into memory by running the converter's option parsing and render core on a
 * target in a temporary folder, then loading what they wrote. renderToArrays() owns the folder and
 * calls renderIn(), which settles the source, checks the options, converts, and reads back the
 * mix, the notes and the stems in that order. Errors from the conversion become a RenderFailure
 * with a kind. On the way out renderToArrays() replaces the temporary path in failures and
 * warnings with the caller's name.
 */
#include "python/ArrayRender.h"

#include "cli/ConvertOptions.h"
#include "cli/SoundFontArgument.h"
#include "render/Card.h"
#include "render/ConvertTarget.h"
#include "render/Formats.h"
#include "render/LoadedSong.h"
#include "render/NoteRows.h"
#include "render/StemChannels.h"

#include <QStringList>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velmora::python {

namespace {

// A folder of this render's own in the temporary folder, removed with
// everything in it when the render ends, however it ends.
class PrivateFolder {
public:
    PrivateFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-arrays-XXXXXX").string();
        // mkdtemp() overwrites the six X's in place, so it needs a writable buffer, and `pattern`
        // holds the real folder name afterwards.
        if (!::mkdtemp(pattern.data()))
            throw RenderFailure(FailureKind::Other,
                                "Cannot make a temporary folder in " + std::filesystem::temp_directory_path().string()
                                    + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~PrivateFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every occurrence of `from` in `text` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // An empty `from` matches at every position, so the loop below would never end.
    if (from.empty() || from == to)
        return text;
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "aba" into "aabaa".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The interleaved float frames of a WAV file the render wrote.
std::vector<float> readWave(const std::filesystem::path& file, int channels, std::int64_t& frames)
{
    // libsndfile expects the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (!sound)
        throw RenderFailure(FailureKind::Other, "Cannot read back " + file.string() + ": " + sf_strerror(nullptr));
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    // sf_readf_float() counts frames, not samples: 100 stereo frames fill 200 floats and return
    // 100.
    const sf_count_t read = sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    // Checked after the close, so this throw leaves no open handle. A short read or another
    // channel count would break the indexing callers do by `channels` and `frames`.
    if (read != info.frames || info.channels != channels)
        throw RenderFailure(FailureKind::Other, "Cannot read back " + file.string() + ": it is not as it was written");
    frames = info.frames;
    return samples;
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is tested after
    // it.
    out.close();
    if (!out)
        throw RenderFailure(FailureKind::Other, "Cannot write the MIDI bytes to " + file.string());
}

// Does the whole render inside `folder`. `source` is an output set before anything can fail on it,
// because renderToArrays() needs the path to rewrite messages even when this throws.
ArrayRender renderIn(const PrivateFolder& folder, const ArrayRequest& request, std::filesystem::path& source)
{
    // Bytes win over a path when the request holds both.
    if (request.sourceBytes) {
        source = folder.path() / "source.mid";
        writeBytes(source, *request.sourceBytes);
    } else {
        source = request.source;
    }
    const std::filesystem::path target = folder.path() / "target.wav";

    QStringList arguments{QStringLiteral("velmora-convert")};
    for (const auto& argument : request.arguments)
        arguments << QString::fromStdString(argument);
    // After "--", a file whose name starts with a dash is a file too.
    arguments << QStringLiteral("--output") << QString::fromStdString(target.string()) << QStringLiteral("--")
              << QString::fromStdString(source.string());
    cli::ParsedOptions parsed = cli::parseOptions(arguments);
    if (!parsed.error.empty())
        throw RenderFailure(FailureKind::BadValue, parsed.error);
    // Has to come before the three checks below, which dereference settings.synth.
    if (const auto fault = cli::chooseSynth(parsed.options); !fault.empty())
        throw RenderFailure(FailureKind::BadValue, fault);
    if (const auto missing = engine::synthUnavailable(*parsed.options.settings.synth); !missing.empty())
        throw RenderFailure(FailureKind::Other, missing);
    if (const auto fault =
            cli::soundFontArgumentFault(parsed.options.settings.soundFont, *parsed.options.settings.synth);
        !fault.empty())
        throw RenderFailure(FailureKind::SoundFont, fault);
    if (const auto fault =
            cli::soundFontChoicesFault(parsed.options.settings.augmentation.soundFonts, *parsed.options.settings.synth);
        !fault.empty())
        throw RenderFailure(FailureKind::SoundFont, fault);

    render::ConversionSettings settings = cli::conversionSettings(parsed.options);
    // A WAV file of floats: every sample as the render core made it.
    settings.overrides.bitsPerSample = 32;
    // The absolute path given here is the same text renderToArrays() searches for in messages, so
    // both must build it the same way.
    render::ConversionTarget conversion{target, {std::filesystem::absolute(source)}, target.string()};

    ArrayRender out;
    // The first matching handler wins, so the specific types stand before std::exception; the kind
    // picked here decides which Python exception is raised.
    try {
        out.report = render::convertTarget(conversion, settings);
        // Bytes have no file name for a song without a title to go by.
        const midi::SongInfo song = request.sourceBytes ? midi::parseSongInfo(*request.sourceBytes, request.sourceName)
                                                        : midi::readSongInfo(conversion.sources.front());
        out.songs.push_back({song.title, song.copyright});
    } catch (const midi::MidiFileError& error) {
        throw RenderFailure(FailureKind::Midi, error.what());
    } catch (const engine::EngineError& error) {
        throw RenderFailure(FailureKind::SoundFont, error.what());
    } catch (const codec::FormatError& error) {
        throw RenderFailure(FailureKind::BadValue, error.what());
    } catch (const std::exception& error) {
        throw RenderFailure(FailureKind::Other, error.what());
    }
    // Rate and channel count come from the report, and readWave() then holds the file to that
    // channel count.
    out.rate = out.report.sampleRate;
    out.channels = out.report.channels;
    out.samples = readWave(target, out.channels, out.frames);

    if (settings.notes) {
        std::ifstream in(render::notesFile(target), std::ios::binary);
        if (!in)
            throw RenderFailure(FailureKind::Other, "Cannot read back " + render::notesFile(target).string());
        out.notesCsv.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The error_code overload makes a missing stems folder read as "no directory", which leaves
    // `stems` empty instead of failing.
    const std::filesystem::path stems = render::stemsFolder(target);
    std::error_code ec;
    if (settings.stems && std::filesystem::is_directory(stems, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(stems)) {
            std::int64_t frames = 0;
            out.stems.push_back({entry.path().stem().string(), readWave(entry.path(), out.channels, frames)});
            // The Python module sizes and copies each stem by the mix's frame count, so a shorter
            // stem would be read past its end.
            if (frames != out.frames)
                throw RenderFailure(FailureKind::Other,
                                    "The stem " + entry.path().string() + " is not as long as the mix");
        }
        // Directory iteration has no defined order; sorting by name gives the same order on each
        // run.
        std::sort(out.stems.begin(), out.stems.end(),
                  [](const ArrayStem& a, const ArrayStem& b) { return a.name < b.name; });
    }
    return out;
}

}

ArrayRender renderToArrays(const ArrayRequest& request)
{
    // Declared outside the try, so the files stay until the results are in memory and any message
    // is rewritten.
    const PrivateFolder folder;
    std::filesystem::path source;
    // Messages and warnings name the MIDI bytes as the caller calls them,
    // not by the copy in the private folder.
    const auto named = [&](const std::string& text) {
        // Only a render from bytes is renamed; a caller's own path stays as the converter wrote
        // it.
        return request.sourceBytes ? replaced(text, std::filesystem::absolute(source).string(), request.sourceName)
                                   : text;
    };
    try {
        ArrayRender out = renderIn(folder, request, source);
        for (auto& warning : out.report.warnings) {
            warning.text = named(warning.text);
            if (request.sourceBytes && !warning.file.empty())
                warning.file = request.sourceName;
        }
        return out;
    } catch (const RenderFailure& failure) {
        // A new object is thrown because the message of the old one can't be changed; the kind is
        // carried over. Exceptions of other types pass through untouched.
        throw RenderFailure(failure.kind, named(failure.what()));
    }
}

}
