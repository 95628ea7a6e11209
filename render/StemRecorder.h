#pragma once

// Records a target's channel stems beside it: each MIDI channel that plays
// notes into a spool of its own (floats at the card's rate, in an anonymous
// file in the temporary folder), then, once the target's gain is known,
// encoded in the target's codec into TARGET.stems/NN-instrument.ext. The
// stems start and end with the target's recording and carry its chapters,
// so each is sample-aligned with it and exactly as long.

#include "codec/SongTags.h"
#include "codec/SpoolFile.h"
#include "codec/WaveFormat.h"
#include "render/StemChannels.h"
#include "render/TargetReport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::engine {
class SoundCard;
}

namespace velmora::render {

class FrameSpool;

class StemRecorder {
public:
    // Throws std::exception when no spool can be made. `folder` empty: the
    // stems go to stemsFolder(target).
    StemRecorder(int cardRate, const codec::WaveFormat& format, std::vector<StemChannel> channels,
                 std::filesystem::path folder = {});
    ~StemRecorder();
    StemRecorder(const StemRecorder&) = delete;
    StemRecorder& operator=(const StemRecorder&) = delete;

    // Render thread (a FrameSink's writeStems): one block's stems, MIDI
    // channel c's interleaved stereo frames in stems[c]. Never throws; a
    // spool that cannot grow fails save().
    void write(const float* const* stems, std::size_t frames);

    // With the producer held off: a song starts with the next frame.
    void startSong(const std::string& title, const std::string& copyright);

    // Producer stopped. Encodes every stem with `gainDb` and writes it
    // atomically into its folder, made if missing, measuring the loudness
    // of what it encodes. With
    // `limiterGains` (one per frame at the format's rate, as the target's
    // limiter gave them), each stem is taken to the format's rate and every
    // frame gets its gain too, so the stems follow the target's limiting
    // sample for sample. Throws std::exception naming the file and the
    // reason.
    std::vector<StemReport> save(const std::filesystem::path& target, double gainDb = 0.0,
                                 const FrameSpool* limiterGains = nullptr);

    // Producer stopped. The largest magnitude of any stem's sample in each
    // frame at the format's rate (one channel), before any gain, and in
    // `largest` the largest of all: what a limiter looks at so that no stem
    // goes over its ceiling where the mix does not. Nothing without stems.
    std::unique_ptr<FrameSpool> peaks(float& largest);

private:
    struct Stem;
    void store(Stem& stem);
    void read(const Stem& stem, bool atFormatRate, const std::function<void(float*, std::size_t)>& take) const;

    const int cardRate_;
    const codec::WaveFormat format_;
    const std::filesystem::path folder_;
    std::vector<std::unique_ptr<Stem>> stems_;
    std::int64_t frames_ = 0;  // render thread; read once it has stopped
    std::vector<codec::SongStart> songs_;
    std::string error_;  // the first spool fault
};

// The stem recorder of a target rendered on `card`, or none when no
// channel of its songs plays; its stems named and placed as `files` says.
std::unique_ptr<StemRecorder> makeStemRecorder(const engine::SoundCard& card, const codec::WaveFormat& format,
                                               const std::vector<SongFile>& songs, const CompanionFiles& files = {});

}
