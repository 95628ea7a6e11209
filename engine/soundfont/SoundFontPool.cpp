#include "engine/soundfont/SoundFontPool.h"

#include "engine/EngineError.h"
#include "engine/FluidSynthLibrary.h"
#include "engine/soundfont/QuietLibraryLog.h"
#include "engine/soundfont/SoundFontReader.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

namespace velmora::engine {

namespace {

// SoundFonts kept while not lent, per file (all of the file last asked for
// unless several are kept): enough for every card of a run; the least
// recently returned go first.
constexpr std::size_t kMaxIdle = 4;

// Which file, as it is on disk now: a file changed since is loaded again.
struct FileIdentity {
    std::string path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identify(const std::filesystem::path& path)
{
    std::error_code ec;
    FileIdentity id{path.string(), std::filesystem::file_size(path, ec), {}};
    id.time = std::filesystem::last_write_time(path, ec);
    return id;
}

// FluidSynth built with OpenMP scans the loaded samples on a team of
// threads, one per core, whose members then spin waiting for more work:
// they burned about 0.25 s of CPU per load for a scan that takes a few
// milliseconds on one thread. Loads on this thread run one-threaded. The
// runtime is whichever FluidSynth brought into the process, if any.
void scanOnThisThreadOnly()
{
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(fluidSynthSymbol("omp_set_num_threads")))
        set(1);
}

}

// A synthesizer that only holds a loaded SoundFont: it never renders.
class SoundFontLease::Keeper {
public:
    Keeper(const std::filesystem::path& path, SampleLoading loading) : lib(fluidSynth()), id(identify(path))
    {
        settings = lib.new_fluid_settings();
        if (!settings)
            throw EngineError("Cannot start the synthesizer: out of memory");
        lib.fluid_settings_setint(settings, "synth.reverb.active", 0);
        lib.fluid_settings_setint(settings, "synth.chorus.active", 0);
        lib.fluid_settings_setint(settings, "synth.polyphony", 1);
        lib.fluid_settings_setint(settings, "synth.threadsafe-api", 0);
        // Locked in memory, every page of the samples would be filled at
        // once; a conversion has no deadline that swapping could miss.
        lib.fluid_settings_setint(settings, "synth.lock-memory", 0);
        synth = lib.new_fluid_synth(settings);
        if (!synth) {
            lib.delete_fluid_settings(settings);
            throw EngineError("Cannot start the synthesizer (FluidSynth refused its settings)");
        }
        useSoundFontReader(synth, settings);
        scanOnThisThreadOnly();
        OnDemandSamples::beginLoad(loading);
        bool loaded = false;
        {
            const QuietLibraryLog quiet;
            loaded = lib.fluid_synth_sfload(synth, path.c_str(), 0) != FLUID_FAILED;
        }
        samples = OnDemandSamples::afterLoad(path.string());
        if (!loaded) {
            samples.reset();
            lib.delete_fluid_synth(synth);
            lib.delete_fluid_settings(settings);
            throw EngineError("Cannot load SoundFont " + path.string() + ": not a valid SoundFont (SF2 or SF3) file");
        }
    }
    ~Keeper()
    {
        lib.delete_fluid_synth(synth);
        lib.delete_fluid_settings(settings);
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    const FluidSynthLibrary& lib;
    const FileIdentity id;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::shared_ptr<OnDemandSamples> samples;  // none when all were read at load
};

namespace {

struct Pool {
    std::mutex mutex;
    std::deque<std::unique_ptr<SoundFontLease::Keeper>> idle;
    // The files of every KeptSoundFonts alive, once for each.
    std::multiset<std::string> kept;
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

}

SoundFontLease::SoundFontLease(std::unique_ptr<Keeper> keeper) : keeper_(std::move(keeper))
{ }

SoundFontLease::~SoundFontLease()
{
    std::unique_ptr<Keeper> dropped;
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    const FileIdentity id = keeper_->id;
    p.idle.push_back(std::move(keeper_));
    const auto sameFile = [&](const std::unique_ptr<Keeper>& keeper) { return keeper->id == id; };
    if (static_cast<std::size_t>(std::count_if(p.idle.begin(), p.idle.end(), sameFile)) > kMaxIdle) {
        const auto oldest = std::find_if(p.idle.begin(), p.idle.end(), sameFile);
        dropped = std::move(*oldest);  // deleted after the lock is released
        p.idle.erase(oldest);
    }
}

KeptSoundFonts::KeptSoundFonts(std::vector<std::filesystem::path> files) : files_(std::move(files))
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    for (const auto& file : files_)
        p.kept.insert(file.string());
}

KeptSoundFonts::~KeptSoundFonts()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    for (const auto& file : files_)
        p.kept.erase(p.kept.find(file.string()));
}

fluid_sfont_t* SoundFontLease::soundFont() const
{
    return keeper_->lib.fluid_synth_get_sfont(keeper_->synth, 0);
}

OnDemandSamples* SoundFontLease::samples() const
{
    return keeper_->samples.get();
}

namespace {

std::unique_ptr<SoundFontLease> lend(std::unique_ptr<SoundFontLease::Keeper> keeper, SampleLoading loading)
{
    if (keeper->samples && loading == SampleLoading::Whole)
        keeper->samples->fillAll();
    return std::make_unique<SoundFontLease>(std::move(keeper));
}

}

std::unique_ptr<SoundFontLease> borrowSoundFont(const std::filesystem::path& path, SampleLoading loading)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EngineError("Cannot load SoundFont " + path.string() + ": no such file");
    const FileIdentity id = identify(path);
    Pool& p = pool();
    std::deque<std::unique_ptr<SoundFontLease::Keeper>> others;  // deleted after the lock is released
    {
        std::lock_guard lock(p.mutex);
        // Another file is wanted now (the window changed its SoundFont): the
        // idle ones of other files would only hold their samples in memory.
        for (auto& keeper : p.idle)
            if (keeper->id != id && !p.kept.contains(keeper->id.path))
                others.push_back(std::move(keeper));
        std::erase(p.idle, nullptr);
        const auto latest =
            std::find_if(p.idle.rbegin(), p.idle.rend(),
                         [&](const std::unique_ptr<SoundFontLease::Keeper>& keeper) { return keeper->id == id; });
        if (latest != p.idle.rend()) {
            auto keeper = std::move(*latest);
            p.idle.erase(std::next(latest).base());
            return lend(std::move(keeper), loading);
        }
    }
    others.clear();
    return lend(std::make_unique<SoundFontLease::Keeper>(path, loading), loading);
}

}
