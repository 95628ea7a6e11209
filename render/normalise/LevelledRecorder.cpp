#include "render/normalise/LevelledRecorder.h"

#include "engine/AudioInput.h"
#include "engine/SoundCard.h"
#include "render/StemRecorder.h"
#include "render/normalise/EncodeCheckLoop.h"
#include "render/normalise/LimitedSpool.h"
#include "render/normalise/RecordingSpool.h"

#include <algorithm>
#include <cmath>

namespace velmora::render {

LevelledRecorder::LevelledRecorder(engine::SoundCard& card, const codec::WaveFormat& format,
                                   std::optional<double> targetLufs, std::unique_ptr<render::StemRecorder> stems)
    : card(card)
    , format(format)
    , targetLufs(targetLufs)
    , stems(std::move(stems))
    , spool(std::make_unique<RecordingSpool>(format, card.sampleRate(), this->stems.get()))
{ }

LevelledRecorder::~LevelledRecorder()
{
    card.recordInput().attach(nullptr);
}

void LevelledRecorder::record()
{
    card.recordInput().attach(spool.get());
}

void LevelledRecorder::pause()
{
    card.recordInput().attach(nullptr);
}

void LevelledRecorder::resume()
{
    card.recordInput().attach(spool.get());
}

void LevelledRecorder::startSong(const std::string& title, const std::string& copyright)
{
    songs.push_back({spool->nextFrame(), title, copyright});
    if (stems)
        stems->startSong(title, copyright);
}

render::TargetReport LevelledRecorder::finish(const std::filesystem::path& target)
{
    card.recordInput().attach(nullptr);
    spool->end();

    const FrameSpool& frames = spool->frames();
    render::TargetReport report;
    report.target = target;
    report.seconds = static_cast<double>(frames.frames()) / spool->rate();
    report.samples = static_cast<std::int64_t>(frames.frames());
    report.sampleRate = spool->rate();
    report.channels = format.channels;

    SpoolFigures figures{spool->integratedLufs(), spool->truePeakDbtp()};
    SpooledTarget spooled{frames, spool->rate(), format, songs};
    // The stems' peaks go through the target's limiter beside the mix, so
    // that no stem goes over its ceiling where the mix does not.
    std::unique_ptr<FrameSpool> stemPeaks;
    if (stems) {
        float largest = 0.0f;
        stemPeaks = stems->peaks(largest);
        spooled.partsPeaks = stemPeaks.get();
        if (largest > 0.0f)
            figures.truePeakDbtp = std::max(figures.truePeakDbtp, 20.0 * std::log10(static_cast<double>(largest)));
    }
    CheckedEncoding checked = encodeChecked(spooled, figures, targetLufs, target);
    report.warnings = std::move(checked.warnings);

    // The stems first: a target whose name is there is whole, stems and all
    // (--skip-existing leaves it alone).
    if (stems) {
        // The limiter's gains of the encoding kept, again from the spool:
        // the same frames through the same limiter give the same gains.
        FrameSpool limiterGains(1);
        limitSpool(
            frames, spool->rate(), checked.gainDb, checked.ceilingDbtp, [](const float*, std::size_t) {}, &limiterGains,
            spooled.partsPeaks);
        report.stems = stems->save(target, checked.gainDb, &limiterGains);
    }
    checked.encoding.save(target);
    // A target at the card's level reports no loudness, as the window's.
    if (targetLufs) {
        report.integratedLufs = checked.decoded.integratedLufs;
        report.truePeakDbtp = checked.decoded.truePeakDbtp;
    }
    if (checked.normalised)
        report.gainDb = checked.gainDb;
    return report;
}

}
