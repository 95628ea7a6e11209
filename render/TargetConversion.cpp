#include "render/TargetConversion.h"

#include "render/normalise/NormalisingRecorder.h"
#include "render/StemRecorder.h"

#include <filesystem>
#include <stdexcept>

namespace velmora::render {

render::TargetReport convertTarget(const ConversionTarget& target, const ConversionSettings& settings,
                                   const render::ProgressHandler& progress, const IdleCores* cores)
{
    // A list may name folders that are not there yet, as a tree mirrored.
    std::error_code ec;
    std::filesystem::create_directories(target.target.parent_path(), ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder " + target.target.parent_path().string() + ": "
                                 + ec.message());

    const codec::WaveFormat format = settings.formatFor(target.target);
    render::RenderSettings render{settings.soundFont, format,           settings.level,  settings.maxSongUs,
                                  settings.stems,     settings.arrangement, settings.effects};
    render.notes = settings.notes;
    render::RecorderFactory makeRecorder;
    if (settings.loudnessLufs) {
        // Normalised targets render at the start-up level, where the card's
        // output stage has headroom, and get their loudness afterwards.
        render.level = render::kStartLevel;
        // Its render is the one stage that runs alone (its encoding waits
        // for the whole target's loudness), so an idle core helps it most.
        // Three threads rather than two: FluidSynth's first thread also
        // mixes and runs the effects, and the card's level and limiter
        // follow on it; the third keeps both cores busy meanwhile (a long
        // ensemble file alone on two cores: 2.19 s wall against 2.27 s for
        // the same CPU, and steadier).
        if (cores && cores->idle() > 0)
            render.synthThreads = 3;
        makeRecorder = [&](engine::SoundCard& card, const std::vector<render::SongFile>& songs) {
            return std::make_unique<NormalisingRecorder>(
                card, format, *settings.loudnessLufs,
                settings.stems ? render::makeStemRecorder(card, format, songs) : nullptr, cores);
        };
    }
    return render::renderTarget(target.sources, target.target, render, makeRecorder, progress);
}

}
