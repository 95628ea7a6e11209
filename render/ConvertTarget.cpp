#include "render/ConvertTarget.h"

#include "render/StemRecorder.h"
#include "render/normalise/LevelledRecorder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace velmora::render {

namespace {

// The SoundFont and the channels' own SoundFonts and gains that the seed
// chooses for the target's music.
void applyChoices(const ConversionTarget& target, const Augmentation& augmentation, RenderSettings& render)
{
    render.seed = augmentation.seed;
    if (!augmentation.chooses())
        return;
    const Choices choices = choose(augmentation, *augmentation.seed, sourceIdentity(target.sources));
    if (augmentation.choosesSoundFonts())
        render.soundFont = augmentation.soundFonts[choices.trackSoundFont];
    const bool ownSoundFonts = augmentation.choosesSoundFonts() && augmentation.vary == Vary::Stem;
    if (!ownSoundFonts && !augmentation.stemGainDb)
        return;
    engine::ChannelVoices voices;
    for (int c = 0; c < kChoiceChannels; ++c) {
        if (ownSoundFonts)
            voices.soundFonts[c] = augmentation.soundFonts[choices.channelSoundFont[c]];
        voices.gainDb[c] = choices.channelGainDb[c];
    }
    render.channelVoices = voices;
}

bool playsSeveralSoundFonts(const RenderSettings& render)
{
    if (!render.channelVoices)
        return false;
    const auto& fonts = render.channelVoices->soundFonts;
    return std::any_of(fonts.begin(), fonts.end(), [&](const auto& font) { return font != fonts.front(); });
}

}

render::TargetReport convertTarget(const ConversionTarget& target, const ConversionSettings& settings,
                                   const render::ProgressHandler& progress, const IdleCores* cores,
                                   const render::SongsPlayedHandler& songsPlayed)
{
    // A list may name folders that are not there yet, as a tree mirrored.
    std::error_code ec;
    std::filesystem::create_directories(target.target.parent_path(), ec);
    if (ec)
        throw std::runtime_error("Cannot create the folder " + target.target.parent_path().string() + ": "
                                 + ec.message());

    const codec::WaveFormat format = settings.formatFor(target.target);
    render::RenderSettings render{.soundFont = settings.soundFont,
                                  .format = format,
                                  .level = settings.level,
                                  .maxSongUs = settings.maxSongUs,
                                  .stems = settings.stems,
                                  .arrangement = settings.arrangement,
                                  .effects = settings.effects,
                                  // The card hands its mix over unlimited; the recorder gives the
                                  // target its gain, normalised or the level's, and then limits it.
                                  .cardLimits = false,
                                  .notes = settings.notes,
                                  .companions = target.companions,
                                  .synth = settings.synth.value_or(engine::kDefaultSynth)};
    applyChoices(target, settings.augmentation, render);
    if (settings.loudnessLufs) {
        // Normalised targets render at the start-up level and get their
        // loudness afterwards.
        render.level = render::kStartLevel;
        // Its render is the one stage that runs alone (its encoding waits
        // for the whole target's loudness), so an idle core helps it most.
        // Three threads rather than two: FluidSynth's first thread also
        // mixes and runs the effects, and the card's level follows on it;
        // the third keeps both cores busy meanwhile (a long ensemble file
        // alone on two cores: 2.19 s wall against 2.27 s for the same CPU,
        // and steadier). The sound is the same with any number of threads.
        // Not for channels that play from several SoundFonts: each has a
        // synthesizer of its own, whose threads would wait for a share of
        // the voices.
        if (cores && cores->idle() > 0 && render.synth == engine::SynthKind::FluidSynth
            && !playsSeveralSoundFonts(render))
            render.synthThreads = 3;
    }
    const render::RecorderFactory makeRecorder = [&](engine::SoundCard& card,
                                                     const std::vector<render::SongFile>& songs) {
        return std::make_unique<LevelledRecorder>(
            card, format, settings.loudnessLufs,
            settings.stems ? render::makeStemRecorder(card, format, songs, target.companions) : nullptr);
    };
    render::TargetReport report =
        render::renderTarget(target.sources, target.target, render, makeRecorder, progress, songsPlayed);
    report.warnings.insert(report.warnings.begin(), target.listWarnings.begin(), target.listWarnings.end());
    return report;
}

}
