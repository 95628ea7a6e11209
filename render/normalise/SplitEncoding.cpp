/*
 * Runs the limiter on a side thread that fills a private spool while the MP3 encoding reads from
 * it. `ready` and `ended`, both guarded by `mutex`, tell a reader whether its frames are there or
 * will never come. The limiter thread uses this function's locals, so it is joined before they go.
 */
#include "render/normalise/SplitEncoding.h"

#include "base/SideThread.h"
#include "codec/CodecError.h"
#include "codec/Recording.h"
#include "render/normalise/LimitedSpool.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace velmora::render {

std::optional<TargetEncoding> encodeInTwo(const SpooledTarget& spooled, double gainDb, double ceilingDbtp,
                                          const std::filesystem::path& target)
{
    const std::uint64_t total = spooled.spool.frames();  // what the limiter gives out too
    if (!codec::worthEncodingMp3InTwo(spooled.format, total))
        return std::nullopt;
    FrameSpool limited(spooled.spool.channels());
    std::mutex mutex;
    std::condition_variable progressed;
    std::uint64_t ready = 0;
    bool ended = false;  // the limiter has given out all it will, whole or not
    // Called on success and on failure alike: without it, a reader waiting for frames that never
    // come would wait forever.
    const auto end = [&] {
        std::lock_guard lock(mutex);
        ended = true;
        progressed.notify_all();
    };
    base::SideThread limiter([&] {
        try {
            limitSpool(
                spooled.spool, spooled.rate, gainDb, ceilingDbtp,
                [&](const float* frames, std::size_t count) {
                    // Appended before `ready` grows, so that frames are in the spool by the time a
                    // reader is told of them.
                    limited.append(frames, count);
                    std::lock_guard lock(mutex);
                    ready += count;
                    progressed.notify_all();
                },
                nullptr, spooled.partsPeaks);
        } catch (...) {
            end();
            throw;
        }
        end();
    });
    const codec::FrameReader read = [&](std::uint64_t first, std::size_t count, float* out) {
        {
            std::unique_lock lock(mutex);
            // A reader that wants 1152 frames from 8192 on waits until `ready` reaches 9344, or
            // the limiter ends.
            progressed.wait(lock, [&] { return ready >= first + count || ended; });
            if (ready < first + count)
                throw codec::SaveError("Cannot save " + target.string() + ": the limiter stopped early");
        }
        // Read with the lock released, so that the limiter can go on counting frames meanwhile.
        limited.read(first, count, out);
    };
    std::optional<codec::SplitMp3> split;
    try {
        split = codec::encodeMp3InTwo(spooled.format, spooled.rate, total, read);
    } catch (...) {
        // The limiter's own failure, if it failed, is the one to tell.
        try {
            limiter.join();
        } catch (const std::exception& error) {
            throw codec::SaveError("Cannot save " + target.string() + ": " + error.what());
        }
        throw;
    }
    // Joined before `split` is looked at, so a limiter failure comes out even when no split was
    // found.
    limiter.join();
    if (!split)
        return std::nullopt;
    // The null recording marks this as the split kind, which needs its tags made here.
    return TargetEncoding{nullptr, std::move(split),
                          codec::songTags(spooled.songs, static_cast<std::int64_t>(total), spooled.rate, target)};
}

}
