#pragma once

// One encoding of a spooled target through its gain and limiter: by a
// codec::Recording, or for an MP3 long enough, in two halves at once (see
// SplitEncoding.h). Which of the two depends on the target alone, never on
// the cores idle at the time, so a target is the same bytes whatever else
// runs.

#include "codec/SongTags.h"
#include "codec/SplitMp3.h"
#include "codec/TagContents.h"
#include "codec/WaveFormat.h"
#include "render/normalise/FrameSpool.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::codec {
class Recording;
}

namespace velmora::render {

// What a target's encodings are made from.
struct SpooledTarget {
    const FrameSpool& spool;  // at `rate`, the format's channels
    int rate;
    codec::WaveFormat format;
    const std::vector<codec::SongStart>& songs;  // frames at `rate`
    // The largest sample of any of its parts (stems) in each frame, which its
    // limiter holds under the ceiling too; none without parts.
    const FrameSpool* partsPeaks = nullptr;
};

struct TargetEncoding {
    std::unique_ptr<codec::Recording> recording;
    std::optional<codec::SplitMp3> split;
    codec::TagContents tags;  // the split one's

    TargetEncoding();
    TargetEncoding(std::unique_ptr<codec::Recording> recording, std::optional<codec::SplitMp3> split,
                   codec::TagContents tags);
    TargetEncoding(TargetEncoding&&) noexcept;
    TargetEncoding& operator=(TargetEncoding&&) noexcept;
    ~TargetEncoding();

    bool failed() const;
    std::string failureMessage() const;
    // The file's bytes to `fd` at its position, for a reader that only looks.
    void writeTo(int fd, const std::filesystem::path& target);
    // Writes the file atomically; throws codec::SaveError.
    void save(const std::filesystem::path& target);
};

// A fresh encoding of the spool through `gainDb` and a limiter at
// `ceilingDbtp`.
TargetEncoding encodeTarget(const SpooledTarget& spooled, double gainDb, double ceilingDbtp,
                            const std::filesystem::path& target);

}
