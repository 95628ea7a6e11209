/*
 * Attaches a spool to the card's record input while songs play, then turns what it holds into the
 * saved target and a report. Song marks are collected on the way, in frames at the format's rate.
 * `finish` depends on its order: detach, end the spool, read its figures, and only then encode.
 */
#include "render/normalise/NormalisingRecorder.h"

#include "engine/AudioInput.h"
#include "engine/SoundCard.h"
#include "render/StemRecorder.h"
#include "render/normalise/EncodeCheckLoop.h"
#include "render/normalise/RecordingSpool.h"

namespace velmora::render {

// The spool is given `this->stems`, since the parameter of the same name has been moved from by
// then.
NormalisingRecorder::NormalisingRecorder(engine::SoundCard& card, const codec::WaveFormat& format,
                                         double targetLufs, std::unique_ptr<render::StemRecorder> stems,
                                         const IdleCores* cores)
    : card(card)
    , format(format)
    , targetLufs(targetLufs)
    , stems(std::move(stems))
    , cores(cores)
    , spool(std::make_unique<RecordingSpool>(format, card.sampleRate(), this->stems.get()))
{
}

NormalisingRecorder::~NormalisingRecorder()
{
    // The card must not keep a pointer to the spool, which is destroyed with this object.
    card.recordInput().attach(nullptr);
}

void NormalisingRecorder::record()
{
    card.recordInput().attach(spool.get());
}

void NormalisingRecorder::pause()
{
    card.recordInput().attach(nullptr);
}

void NormalisingRecorder::resume()
{
    card.recordInput().attach(spool.get());
}

void NormalisingRecorder::startSong(const std::string& title, const std::string& copyright)
{
    // `nextFrame` needs the producer stopped, so a song is marked before its first frame is
    // rendered.
    songs.push_back({spool->nextFrame(), title, copyright});
    if (stems)
        stems->startSong(title, copyright);
}

render::TargetReport NormalisingRecorder::finish(const std::filesystem::path& target)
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

    const SpoolFigures figures{spool->integratedLufs(), spool->truePeakDbtp()};
    // The temporary only refers to `frames` and `songs`, which outlive the call. Its `partsPeaks`
    // stays null, so the limiter looks at the mix alone.
    CheckedEncoding checked
        = encodeChecked({frames, spool->rate(), format, songs}, figures, targetLufs, target, cores);
    report.warnings = std::move(checked.warnings);

    // If this throws, no stems are written.
    checked.encoding.save(target);
    if (stems)
        stems->save(target, checked.gainDb);
    report.integratedLufs = checked.decoded.integratedLufs;
    report.truePeakDbtp = checked.decoded.truePeakDbtp;
    if (checked.audible)
        report.gainDb = checked.gainDb;
    return report;
}

}
