#include "render/TargetPlan.h"

#include "midi/arrange/Arrangement.h"
#include "render/Augmentation.h"
#include "render/SongWarnings.h"
#include "render/TargetRender.h"

namespace velmora::render {

render::TargetReport planTarget(const ConversionTarget& target, const ConversionSettings& settings)
{
    render::TargetReport report;
    report.target = target.target;
    report.warnings = target.listWarnings;
    const codec::WaveFormat format = settings.formatFor(target.target);
    report.sampleRate = format.sampleRate;
    report.channels = format.channels;
    std::int64_t us = 0;
    for (const auto& source : target.sources) {
        // The reading a conversion does, without keeping the events; the
        // loop marks and first note it learns give the arranged length.
        midi::SongInfo song = midi::readSongInfo(source);
        if (!song.hasNotes)
            throw midi::NoNotesError(source.string() + ": no notes to play");
        song = midi::arrangeInfo(std::move(song), settings.arrangement, source.string());
        render::requireLength(song, source, settings.maxSongUs);
        us += song.lengthUs;
        const auto warnings = render::songWarnings(song, source);
        report.warnings.insert(report.warnings.end(), warnings.begin(), warnings.end());
    }
    // The seed's choice of SoundFont, as a conversion would make it; the
    // channels' choices need the songs read whole, which a plan does not.
    const Augmentation& augmentation = settings.augmentation;
    report.seed = augmentation.seed;
    if (augmentation.chooses() && augmentation.choosesSoundFonts() && augmentation.vary == Vary::Track) {
        const Choices choices = choose(augmentation, *augmentation.seed, sourceIdentity(target.sources));
        report.soundFont =
            std::filesystem::absolute(augmentation.soundFonts[choices.trackSoundFont]).lexically_normal();
    }
    report.samples = (us * report.sampleRate + 500'000) / 1'000'000;
    report.seconds = static_cast<double>(us) / 1e6;
    return report;
}

}
