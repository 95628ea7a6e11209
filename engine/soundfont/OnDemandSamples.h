#pragma once

// Samples read from disk as they are needed. FluidSynth reads a SoundFont 2
// file's samples in one block when it loads the file (142 MB for FluidR3),
// although a song plays a few of its instruments. Adopted here, that read
// fills in only what loading scans (each sample's loop: 40 % of FluidR3's
// words) and leaves the rest of the block FluidSynth allocated unread. A
// synthesizer then fills in a preset's samples before the preset's first
// note (Synth::send). The samples stay where FluidSynth put
// them, so every voice sounds as when the whole block was read.
//
// FluidSynth's own dynamic sample loading is not used: it gives each sample
// a buffer of its own that takes in the 46 zero words after it, so an
// unlooped sample (a drum) plays those words too and its end sounds
// different.

#include "engine/soundfont/SoundFontLayout.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::engine {

enum class SampleLoading {
    Whole,     // every sample read when the SoundFont loads
    OnDemand,  // each preset's samples read before its first note
};

class OnDemandSamples {
public:
    // Before FluidSynth loads a SoundFont on this thread: how its samples
    // are read.
    static void beginLoad(SampleLoading loading);

    // FluidSynth's read of `bytes` at `offset` of the open file `fd` (named
    // `path`) into `buffer`. When it is the file's sample data and this
    // thread loads on demand: fills in what loading scans and returns true;
    // the read is done. Otherwise false: the caller reads it whole.
    static bool adoptRead(int fd, const std::string& path, std::uint64_t offset, std::size_t bytes, void* buffer);

    // After FluidSynth loaded `path` on this thread: the samples of the read
    // it adopted, or, when FluidSynth took the samples from its cache of
    // loaded files, those that the cache holds for the file as it is now.
    // Nothing when the samples were read whole. Ends what beginLoad began.
    static std::shared_ptr<OnDemandSamples> afterLoad(const std::string& path);

    OnDemandSamples(int fd, std::string path, SoundFontLayout layout, void* buffer);
    ~OnDemandSamples();
    OnDemandSamples(const OnDemandSamples&) = delete;
    OnDemandSamples& operator=(const OnDemandSamples&) = delete;

    // Any thread; what one thread fills is there for all after the call.
    void fillPreset(int bank, int program);
    void fillAll();
    // Why a read failed (the samples it was for stay silent); empty if none did.
    std::string failure() const;
    // How many of the file's sample words are read so far.
    std::uint64_t wordsRead() const;

private:
    // With mutex_ held.
    void fill(const WordRange& range);
    void fillScannedAtLoad();
    // The blocks of `range` in [firstBlock, endBlock) not read yet, each run
    // of them in one read; returns how many were read. Threads given
    // windows apart may run it at once.
    std::size_t readBlocks(const WordRange& range, std::size_t firstBlock, std::size_t endBlock, std::string& failure);

    const int fd_;
    const std::string path_;
    const SoundFontLayout layout_;
    char* const buffer_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> filled_;  // per block of kBlockWords
    std::size_t unfilled_ = 0;
    std::string failure_;
};

}
