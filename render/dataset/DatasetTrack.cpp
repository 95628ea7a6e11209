/*
 * Builds one data set track as a folder of mix, stems, notes, MIDI files and metadata, and gives
 * it its final name once it is whole. buildTrack works in a hidden sibling folder: the conversion
 * renders there, a callback during it writes the MIDI, and the report that comes back is turned
 * into metadata. The metadata file goes in last and the folder is then renamed into place, which
 * is why isCompleteTrack can judge a track by that file. A failure before the rename leaves an
 * earlier build as it was.
 */
#include "render/dataset/DatasetTrack.h"

#include "base/Sha256.h"
#include "codec/AtomicFileWriter.h"
#include "codec/TargetFormat.h"
#include "render/ConvertTarget.h"
#include "render/StemChannels.h"
#include "render/StemMidi.h"
#include "render/dataset/TrackMetadata.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>

namespace velmora::render {

namespace {

namespace fs = std::filesystem;

// Where a track is built, and where an older build of it waits to be
// removed: hidden names of its own, which no other track's can be (a
// track's name has no leading dot).
fs::path partialFolder(const fs::path& track)
{
    // Beside the track, so the rename into place stays within one parent folder: data/Track1 is
    // built as data/.~Track1.partial.
    return track.parent_path() / (".~" + track.filename().string() + ".partial");
}

fs::path asideFolder(const fs::path& track)
{
    return track.parent_path() / (".~" + track.filename().string() + ".old");
}

void writeBytes(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    codec::writeFileAtomically(file, bytes, -1, 0);
}

void writeText(const fs::path& file, const std::string& text)
{
    writeBytes(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int renameAt2(const fs::path& from, const fs::path& to, unsigned flags)
{
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

// Puts the whole folder `built` in the place of `folder`, which may hold an
// older build: exchanged at once where the file system can, else the old
// one moved aside first. What was there before is removed.
void moveIntoPlace(const fs::path& built, const fs::path& folder, const fs::path& aside)
{
    // With this flag a name already taken gives EEXIST instead of being replaced; a first build is
    // done here.
    if (renameAt2(built, folder, RENAME_NOREPLACE) == 0)
        return;
    // Kept at once, as later calls may overwrite errno.
    int error = errno;
    if (error == EEXIST) {
        // Both names swap in one step, so a reader finds either the old build or the new one under
        // the track's name, never neither.
        if (renameAt2(built, folder, RENAME_EXCHANGE) == 0) {
            std::error_code ignored;
            fs::remove_all(built, ignored);  // the older build, now under the temporary name
            return;
        }
        // The exchange can fail for a reason of its own, and that error now decides between the
        // fallback and the throw.
        error = errno;
    }
    if (error == EINVAL || error == ENOSYS || error == EEXIST) {
        // No renameat2 flags here (some network file systems): the old
        // build goes aside, then the new one takes its name.
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // something to move aside.
        if (fs::exists(fs::symlink_status(folder)))
            fs::rename(folder, aside, ec);
        // ec is still clear when there was nothing to move; after a failed move the second rename
        // is skipped and the throw below reports the first error.
        if (!ec)
            fs::rename(built, folder, ec);
        if (!ec) {
            // The new build is already in place, so a failed removal is not reported; the next
            // removeTrackLeftovers for this track tries again.
            fs::remove_all(aside, ec);
            return;
        }
        throw std::runtime_error("Cannot put the track in place as " + folder.string() + ": " + ec.message());
    }
    throw std::runtime_error("Cannot put the track in place as " + folder.string() + ": " + std::strerror(error));
}

// Every setting that shapes a track, as metadata.yaml records it.
YamlFields settingFields(const render::ConversionSettings& settings, const codec::WaveFormat& format)
{
    using Y = YamlScalar;
    const auto& a = settings.arrangement;
    // At most one of lossy and pcm is true: FLAC without an override records 16 bits and a null
    // bitrate, Opus a null bit depth and its bitrate.
    const bool lossy = format.encoding == codec::WaveFormat::Encoding::Mp3
        || format.encoding == codec::WaveFormat::Encoding::Opus
        || format.encoding == codec::WaveFormat::Encoding::Vorbis;
    const bool pcm =
        format.encoding == codec::WaveFormat::Encoding::Flac || format.encoding == codec::WaveFormat::Encoding::Pcm;
    // Settings that do not apply become null: loops of 0 make both loops and fade_s null. Unset
    // reverb and chorus are recorded as 1. Microseconds become seconds, so a limit of 90'000'000
    // is recorded as 90.
    return {
        {"codec", Y::text(codec::codecName(format.encoding))},
        {"sample_rate", Y::integer(format.sampleRate)},
        {"channels", Y::integer(format.channels)},
        {"bits_per_sample", pcm ? Y::integer(settings.overrides.bitsPerSample.value_or(16)) : Y::null()},
        {"bitrate_kbps", lossy ? Y::integer(format.bitrateKbps) : Y::null()},
        {"loudness_lufs", Y::number(settings.loudnessLufs, 2)},
        {"level", Y::integer(settings.level)},
        {"max_length_s", settings.maxSongUs ? Y::number(static_cast<double>(*settings.maxSongUs) / 1e6, 3) : Y::null()},
        {"loops", a.loops > 0 ? Y::integer(a.loops) : Y::null()},
        {"fade_s", a.loops > 0 ? Y::number(static_cast<double>(a.fadeUs) / 1e6, 3) : Y::null()},
        {"transpose", Y::integer(a.transpose)},
        {"tempo", Y::number(a.tempo, 4)},
        {"trim_start", Y::boolean(a.trimStart)},
        {"reverb", Y::number(settings.effects.reverb.value_or(1.0), 3)},
        {"chorus", Y::number(settings.effects.chorus.value_or(1.0), 3)},
        {"vary", Y::text(settings.augmentation.vary == Vary::Stem ? "stem" : "track")},
        {"soundfont_choices", Y::integer(static_cast<std::int64_t>(settings.augmentation.soundFonts.size()))},
        {"stem_gain_min_db",
         settings.augmentation.stemGainDb ? Y::number(settings.augmentation.stemGainDb->lowDb, 2) : Y::null()},
        {"stem_gain_max_db",
         settings.augmentation.stemGainDb ? Y::number(settings.augmentation.stemGainDb->highDb, 2) : Y::null()},
    };
}

}

// Errors are ignored, and a folder that is not there is none. This must not run while the same
// track is being built, as it deletes the folder that build writes into.
void removeTrackLeftovers(const fs::path& trackFolder)
{
    std::error_code ignored;
    fs::remove_all(partialFolder(trackFolder), ignored);
    fs::remove_all(asideFolder(trackFolder), ignored);
}

// Looks at the metadata file alone; the other files are not checked. A missing folder gives false
// rather than a throw.
bool isCompleteTrack(const fs::path& trackFolder)
{
    std::error_code ec;
    return fs::is_regular_file(trackFolder / kMetadataName, ec) && fs::file_size(trackFolder / kMetadataName, ec) > 0;
}

render::TargetReport buildTrack(const render::ConversionTarget& track, const render::ConversionSettings& settings,
                                const DatasetRun& run, const render::ProgressHandler& progress,
                                const render::IdleCores* cores)
{
    // The MIDI, its hash and the placement used below come from the first source alone.
    if (track.sources.size() != 1)
        throw std::invalid_argument("a data set's track has one MIDI file");
    const fs::path folder = track.target;
    const fs::path partial = partialFolder(folder);
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec)
        throw std::runtime_error("Cannot create the data set's folder " + folder.parent_path().string() + ": "
                                 + ec.message());
    // What a killed run left of this track.
    removeTrackLeftovers(folder);
    fs::create_directory(partial, ec);
    if (ec)
        throw std::runtime_error("Cannot create " + partial.string() + ": " + ec.message());

    try {
        render::ConversionTarget inside = track;
        inside.target = trackMixFile(partial, settings.trackCodec.value_or(codec::WaveFormat::Encoding::Flac));
        inside.companions = {render::StemNaming::Numbered, partial / "stems", partial / "notes.csv"};
        render::ConversionSettings trackSettings = settings;
        trackSettings.trackCodec.reset();  // the mix is named with its codec's extension
        trackSettings.stems = true;
        trackSettings.notes = true;
        // Worked out after trackCodec is cleared and from the mix's new name, the same inputs the
        // conversion gets, so the metadata and MIDI agree with the rendered format.
        const codec::WaveFormat format = trackSettings.formatFor(inside.target);

        // The MIDI as it sounded, written once the song has played.
        std::vector<render::StemChannel> channels;
        // Also fills channels, which the metadata loop reads for each stem's program after the
        // conversion returns.
        const render::SongsPlayedHandler writeMidi = [&](const std::vector<render::SongFile>& songs,
                                                         const std::vector<render::SongPlacement>& placements,
                                                         int cardRate) {
            channels = render::stemChannels(songs, render::StemNaming::Numbered);
            // Placements count frames at the card's rate, which can differ from the file's, so
            // both rates are passed.
            const render::TrackMidi midi =
                render::trackMidi(*songs.front().song, placements.front(), cardRate, format.sampleRate, channels);
            fs::create_directory(partial / "MIDI");
            for (std::size_t i = 0; i < channels.size(); ++i)
                writeBytes(partial / "MIDI" / (channels[i].name + ".mid"), midi.stems[i]);
            writeBytes(partial / "all_src.mid", midi.all);
        };
        render::TargetReport report = render::convertTarget(inside, trackSettings, progress, cores, writeMidi);

        TrackMetadata metadata;
        metadata.sourceFile = track.sources.front().string();
        metadata.sourceSha256 = base::fileSha256Hex(track.sources.front());
        metadata.programVersion = run.programVersion;
        metadata.synth = std::string(engine::synthKindName(settings.synth.value_or(engine::kDefaultSynth)));
        // A font missing from the run's table is hashed here on each lookup, as the result is not
        // stored. The report's paths are absolute and normalised, so the table's keys must be
        // written the same way to be found.
        const auto shaOf = [&](const fs::path& font) {
            const auto found = run.soundFontSha256.find(font);
            return found == run.soundFontSha256.end() ? base::fileSha256Hex(font) : found->second;
        };
        metadata.soundFont = report.soundFont.string();
        // The report's font is empty when the channels used different ones; there is no single
        // hash then, and each stem's entry carries its own.
        metadata.soundFontSha256 = report.soundFont.empty() ? "" : shaOf(report.soundFont);
        metadata.seed = report.seed;
        metadata.settings = settingFields(settings, format);
        metadata.mixFile = inside.target.filename().string();
        metadata.sampleRate = report.sampleRate;
        metadata.channels = report.channels;
        metadata.samples = report.samples;
        metadata.integratedLufs = report.integratedLufs;
        metadata.truePeakDbtp = report.truePeakDbtp;
        metadata.gainDb = report.gainDb;
        for (const render::StemReport& stem : report.stems) {
            StemMetadata entry;
            entry.id = stem.name;
            // StemReport counts channels from 0 and the metadata from 1, so 9 becomes 10.
            // ChannelChoice also counts from 1, hence the comparison with entry.channel below.
            entry.channel = stem.channel + 1;
            for (const auto& channel : channels)
                if (channel.channel == stem.channel)
                    entry.program = channel.program;
            // Counted from 0, 9 is MIDI channel 10, percussion in General MIDI.
            entry.isDrum = stem.channel == 9;
            entry.integratedLufs = stem.integratedLufs;
            entry.audioRendered = stem.integratedLufs.has_value();
            // Recorded for a silent stem too, since its MIDI was written all the same.
            entry.midiFile = "MIDI/" + stem.name + ".mid";
            for (const ChannelChoice& choice : report.stemChoices)
                if (choice.channel == entry.channel) {
                    entry.soundFont = choice.soundFont.string();
                    entry.soundFontSha256 = choice.soundFont.empty() ? "" : shaOf(choice.soundFont);
                    entry.gainDb = choice.gainDb;
                }
            if (entry.audioRendered) {
                entry.audioFile = "stems/" + stem.file.filename().string();
            } else {
                // Nothing to hear: no file, as a data set's readers expect
                // of a stem that was not rendered.
                fs::remove(stem.file);
                report.warnings.push_back(
                    {"silent-stem",
                     track.sources.front().string() + ": " + stem.name + " (channel " + std::to_string(entry.channel)
                         + ", " + instrumentClass(entry.program, entry.isDrum)
                         + ") is silent after its gain: no audio file for it, audio_rendered false",
                     track.sources.front(), std::nullopt});
            }
            metadata.stems.push_back(std::move(entry));
        }
        // Last: a folder with its metadata is whole.
        writeText(partial / kMetadataName, metadataYaml(metadata));
        // Until here nothing under the track's own name has been touched.
        moveIntoPlace(partial, folder, asideFolder(folder));
        // The conversion was given the mix's path inside the partial folder, a name that is gone
        // after the move.
        report.target = folder;
        return report;
    } catch (...) {
        // The removal must not throw here, or its error would replace the one being passed on.
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        throw;
    }
}

}
