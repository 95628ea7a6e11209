#pragma once

// Builds one track folder of a data set: the mix, a stem per MIDI channel
// that plays (stems/S00...), each stem's MIDI as it sounds (MIDI/S00.mid),
// all of them together (all_src.mid), the notes (notes.csv) and
// metadata.yaml. The folder is made under a hidden name in the data set
// (".~NAME.partial") and renamed into place once whole, so a track's folder
// is there whole or not at all; a failure removes what it made, and what a
// killed run left of the same track is removed first. One process builds a
// track at a time (every shard runs once).

#include "render/ConversionSettings.h"
#include "render/ConversionTarget.h"
#include "render/IdleCores.h"
#include "render/TargetRender.h"
#include "render/TargetReport.h"

#include <filesystem>
#include <map>
#include <string>

namespace velmora::render {

// What every track of one data set shares.
struct DatasetRun {
    // For metadata.yaml: the SHA-256 of each SoundFont the run may play
    // from, by its absolute path, and the program's version.
    std::map<std::filesystem::path, std::string> soundFontSha256;
    std::string programVersion;
};

// Written last inside a track's folder.
inline constexpr const char* kMetadataName = "metadata.yaml";

// Removes what a killed build of the track left beside its folder.
void removeTrackLeftovers(const std::filesystem::path& trackFolder);

// Whether a track's folder is whole: it is there with its metadata, which
// is written last, before the folder takes its name.
bool isCompleteTrack(const std::filesystem::path& trackFolder);

// Blocking. `track.target` is the track's folder, its one source the MIDI
// file; the mix and stems are in `settings.trackCodec` (FLAC by default). Throws std::exception naming the file at fault and the reason;
// nothing of the track is left then. The report's target is the folder;
// a stem silent after its gain gets a warning of kind "silent-stem" and
// no audio file.
render::TargetReport buildTrack(const render::ConversionTarget& track, const render::ConversionSettings& settings,
                                const DatasetRun& run, const render::ProgressHandler& progress = {},
                                const render::IdleCores* cores = nullptr);

}
