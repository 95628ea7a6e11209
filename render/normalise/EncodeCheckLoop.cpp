/*
 * Runs the loop that encodes, decodes and measures a target until GainSearch accepts the result or
 * its number of encodings is used up. GainSearch holds the state between rounds: next() gives the
 * gain and ceiling to use, and accept() takes the measured figures and corrects the aim, so the
 * two must be called in turn. Whatever still misses after the loop becomes a warning, not an
 * error.
 */
#include "render/normalise/EncodeCheckLoop.h"

#include "base/FileDescriptor.h"
#include "codec/CodecError.h"
#include "dsp/LoudnessMeter.h"
#include "render/normalise/LimitedSpool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora::render {

namespace {

// Missing by more than this is worth a warning.
constexpr double kMissLu = 0.5;

// Where each encoding is put to be measured: a file in memory with no
// name, so nothing is left behind whatever ends the process.
base::FileDescriptor anonymousFile()
{
    base::FileDescriptor file(::memfd_create("velmora-measured-encoding", MFD_CLOEXEC));
    if (!file)
        throw std::runtime_error(std::string("Cannot make a file in memory to measure an encoding: ")
                                 + std::strerror(errno));
    return file;
}

std::string figure(double value)
{
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << value;
    return text.str();
}

}

CheckedEncoding encodeChecked(const SpooledTarget& spooled, const SpoolFigures& figures,
                              std::optional<double> targetLufs, const std::filesystem::path& target)
{
    // Integrated loudness of the limiter's output, before encoding.
    const LimitedLoudness limitedLoudness = [&](double gainDb, double ceilingDbtp) {
        // Each call needs a new meter, since integrated loudness covers everything added to it.
        // GainSearch skips this pass over the spool when the gained peak stays more than 0.5 dB
        // under the ceiling, where the loudness is simply the spool's plus the gain.
        dsp::LoudnessMeter meter(spooled.rate, spooled.spool.channels());
        limitSpool(
            spooled.spool, spooled.rate, gainDb, ceilingDbtp,
            [&](const float* frames, std::size_t count) { meter.add(frames, count); }, nullptr, spooled.partsPeaks);
        return meter.integratedLufs();
    };
    GainSearch search(figures, targetLufs, spooled.format.encoding, limitedLoudness);

    const base::FileDescriptor measured = anonymousFile();
    CheckedEncoding result{{}, {}, search.normalising() && search.audible(), 0.0, GainSearch::kCeilingDbtp, {}};
    // If no encoding is accepted, the last one is kept, with the gain and ceiling it was made
    // with.
    for (int encodings = 0; encodings < GainSearch::kMaxEncodings; ++encodings) {
        const GainSearch::Aim aim = search.next();
        result.gainDb = aim.gainDb;
        result.ceilingDbtp = aim.ceilingDbtp;
        result.encoding = encodeTarget(spooled, aim.gainDb, aim.ceilingDbtp, target);
        // The same memory file serves every round. Without the truncation, a shorter encoding
        // would leave the tail of the longer one before it; without the rewind, writing would
        // start where the last use left the offset.
        if (::ftruncate(measured.get(), 0) != 0 || ::lseek(measured.get(), 0, SEEK_SET) != 0)
            throw codec::SaveError("Cannot measure the encoding of " + target.string() + ": " + std::strerror(errno));
        result.encoding.writeTo(measured.get(), target);
        // A recording that failed (its temporary file's disk filled up)
        // holds only what came before the fault: not the target.
        if (result.encoding.failed())
            throw codec::SaveError("Cannot save " + target.string() + ": " + result.encoding.failureMessage());
        result.decoded = measureEncoding(measured.get(), spooled.format, target);
        if (search.accept(result.decoded))
            break;
    }

    // A miss is judged on the decoded figures. With a target of -14.0, a kept encoding at -14.4
    // gets no warning, though it is outside the search's own 0.3 LU tolerance, while one at -14.6
    // does.
    if (search.normalising() && !search.audible())
        result.warnings.push_back({"loudness", "too quiet to measure its loudness: not normalised", {}, {}});
    else if (search.normalising() && std::fabs(result.decoded.integratedLufs - *targetLufs) > kMissLu)
        result.warnings.push_back(
            {"loudness",
             "reaches only " + figure(result.decoded.integratedLufs) + " LUFS under the true-peak ceiling",
             {},
             {}});
    // Checked whether or not a loudness was asked for, since the ceiling holds in both cases.
    if (result.decoded.truePeakDbtp > GainSearch::kCeilingDbtp)
        result.warnings.push_back({"true-peak", "true peak " + figure(result.decoded.truePeakDbtp) + " dBTP", {}, {}});
    return result;
}

}
