#pragma once

// SoundFonts loaded once per process and lent to one synthesizer at a time.
// Loading a SoundFont into a synthesizer parses all its presets and scans
// every sample's loop for its loudest point; FluidSynth shares only the
// sample data between synthesizers. A conversion
// that makes a synthesizer per target would pay both for every target. A
// synthesizer borrows a loaded SoundFont here instead and gives it back when
// it is destroyed; the next synthesizer finds it parsed and scanned. Lent to
// one synthesizer at a time, a SoundFont is never touched by two threads.

#include "engine/soundfont/OnDemandSamples.h"

#include <filesystem>
#include <memory>
#include <vector>

struct _fluid_sfont_t;

namespace velmora::engine {

class SoundFontLease {
public:
    class Keeper;
    explicit SoundFontLease(std::unique_ptr<Keeper> keeper);
    // Gives the SoundFont back to the pool.
    ~SoundFontLease();
    SoundFontLease(const SoundFontLease&) = delete;
    SoundFontLease& operator=(const SoundFontLease&) = delete;

    // To add to the borrowing synthesizer, and remove from it before the
    // synthesizer is deleted.
    _fluid_sfont_t* soundFont() const;
    // What the borrower fills in before a preset plays; nothing when every
    // sample is there already.
    OnDemandSamples* samples() const;

private:
    std::unique_ptr<Keeper> keeper_;
};

// While one lives, the pool keeps idle SoundFonts of its files when other
// files are borrowed: a run that plays several keeps each one parsed
// instead of loading them again in turn.
class KeptSoundFonts {
public:
    explicit KeptSoundFonts(std::vector<std::filesystem::path> files);
    ~KeptSoundFonts();
    KeptSoundFonts(const KeptSoundFonts&) = delete;
    KeptSoundFonts& operator=(const KeptSoundFonts&) = delete;

private:
    std::vector<std::filesystem::path> files_;
};

// A SoundFont not lent at the moment, loaded from `path` as it is now (its
// size and time), or freshly loaded. Those not lent of other files are
// dropped. With Whole loading every sample is there when it is lent; on
// demand, the borrower fills in each preset's before it plays. Kept files
// (KeptSoundFonts) stay. Throws
// EngineError naming the file when it cannot be loaded. Any thread.
std::unique_ptr<SoundFontLease> borrowSoundFont(const std::filesystem::path& path,
                                                SampleLoading loading = SampleLoading::Whole);

}
