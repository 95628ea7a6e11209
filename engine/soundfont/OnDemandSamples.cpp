#include "engine/soundfont/OnDemandSamples.h"

#include "base/FileIo.h"
#include "base/SideThread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

namespace velmora::engine {

namespace {

// Samples are read in blocks of this many words (4 KiB), each once.
constexpr std::uint32_t kBlockWords = 2048;

thread_local SampleLoading threadLoading = SampleLoading::Whole;
thread_local std::shared_ptr<OnDemandSamples> justAdopted;

// FluidSynth keeps one copy of a file's samples for every synthesizer that
// loads it, found by the file's name and modification time (seconds); the
// same key finds the samples' state here. An entry is replaced or dropped
// whenever FluidSynth reads that file's samples again, which it does only
// once its copy is gone, so an entry found for a copy FluidSynth holds is
// that copy's.
using CacheKey = std::pair<std::string, std::time_t>;

struct Registry {
    std::mutex mutex;
    std::map<CacheKey, std::shared_ptr<OnDemandSamples>> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

CacheKey cacheKey(const std::string& path)
{
    struct stat st { };
    const std::time_t time = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    return {path, time};
}

void remember(const CacheKey& key, std::shared_ptr<OnDemandSamples> samples)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (samples)
        r.entries[key] = std::move(samples);
    else
        r.entries.erase(key);
}

// Whole pages of the buffer only: the memory around it is not ours. Most of
// it is never touched; where the kernel would back it with huge pages, it
// would clear two megabytes on each first touch. Small pages also cost
// less wherever memory comes back to the process freshly (on a virtual
// machine, memory another process gave back): a one-second conversion took
// 0.35 s of CPU after such churn on huge pages, 0.11 s on small ones.
void adviseSmallPages(void* buffer, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
}

}

void OnDemandSamples::beginLoad(SampleLoading loading)
{
    threadLoading = loading;
    justAdopted.reset();
}

bool OnDemandSamples::adoptRead(int fd, const std::string& path, std::uint64_t offset, std::size_t bytes, void* buffer)
{
    const CacheKey key = cacheKey(path);
    std::shared_ptr<OnDemandSamples> samples;
    if (threadLoading == SampleLoading::OnDemand) {
        auto layout = readSoundFontLayout(fd);
        if (layout && !layout->has24BitSamples && layout->sampleDataOffset == offset
            && static_cast<std::size_t>(layout->sampleWords) * 2 == bytes) {
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (own >= 0) {
                samples = std::make_shared<OnDemandSamples>(own, path, std::move(*layout), buffer);
                adviseSmallPages(buffer, bytes);
                bool failed = false;
                {
                    std::lock_guard lock(samples->mutex_);
                    samples->fillScannedAtLoad();
                    failed = !samples->failure_.empty();
                }
                if (failed)
                    samples.reset();  // read whole instead
            }
        }
    }
    // A read made whole forgets an earlier copy's state as well.
    remember(key, samples);
    justAdopted = samples;
    return samples != nullptr;
}

std::shared_ptr<OnDemandSamples> OnDemandSamples::afterLoad(const std::string& path)
{
    threadLoading = SampleLoading::Whole;
    if (auto adopted = std::exchange(justAdopted, nullptr))
        return adopted;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.entries.find(cacheKey(path));
    return found == r.entries.end() ? nullptr : found->second;
}

OnDemandSamples::OnDemandSamples(int fd, std::string path, SoundFontLayout layout, void* buffer)
    : fd_(fd)
    , path_(std::move(path))
    , layout_(std::move(layout))
    , buffer_(static_cast<char*>(buffer))
    , filled_((layout_.sampleWords + kBlockWords - 1) / kBlockWords, 0)
    , unfilled_(filled_.size())
{ }

OnDemandSamples::~OnDemandSamples()
{
    ::close(fd_);
}

void OnDemandSamples::fillPreset(int bank, int program)
{
    std::lock_guard lock(mutex_);
    if (unfilled_ == 0)
        return;
    const auto found = layout_.presets.find(presetKey(bank, program));
    if (found == layout_.presets.end())
        return;
    for (const WordRange& range : found->second)
        fill(range);
}

void OnDemandSamples::fillAll()
{
    std::lock_guard lock(mutex_);
    if (unfilled_ > 0)
        fill({0, layout_.sampleWords});
}

std::string OnDemandSamples::failure() const
{
    std::lock_guard lock(mutex_);
    return failure_;
}

std::uint64_t OnDemandSamples::wordsRead() const
{
    std::lock_guard lock(mutex_);
    std::uint64_t words = std::uint64_t{filled_.size() - unfilled_} * kBlockWords;
    if (!filled_.empty() && filled_.back())
        words -= std::uint64_t{filled_.size()} * kBlockWords - layout_.sampleWords;  // the last block is short
    return words;
}

void OnDemandSamples::fill(const WordRange& range)
{
    unfilled_ -= readBlocks(range, 0, filled_.size(), failure_);
}

// Loading waits for this, with nothing else to do yet: the fresh memory the
// kernel provides for it (the slowest part on a virtual machine) is faulted
// in on two threads, each half of the buffer.
void OnDemandSamples::fillScannedAtLoad()
{
    const std::size_t middle = filled_.size() / 2;
    std::string upperFailure;
    std::size_t upperRead = 0;
    base::SideThread upper([&] {
        for (const WordRange& range : layout_.scannedAtLoad)
            upperRead += readBlocks(range, middle, filled_.size(), upperFailure);
    });
    for (const WordRange& range : layout_.scannedAtLoad)
        unfilled_ -= readBlocks(range, 0, middle, failure_);
    upper.join();
    unfilled_ -= upperRead;
    if (failure_.empty())
        failure_ = upperFailure;
}

std::size_t OnDemandSamples::readBlocks(const WordRange& range, std::size_t firstBlock, std::size_t endBlock,
                                        std::string& failure)
{
    std::size_t read = 0;
    endBlock = std::min<std::size_t>(endBlock, (range.end + kBlockWords - 1) / kBlockWords);
    for (std::size_t block = std::max<std::size_t>(firstBlock, range.first / kBlockWords); block < endBlock;) {
        if (filled_[block]) {
            ++block;
            continue;
        }
        std::size_t runEnd = block;
        while (runEnd < endBlock && !filled_[runEnd])
            ++runEnd;
        const std::uint64_t first = std::uint64_t{block} * kBlockWords * 2;
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{runEnd} * kBlockWords, layout_.sampleWords) * 2;
        if (const int error = base::readAllAt(fd_, layout_.sampleDataOffset + first, buffer_ + first, end - first)) {
            if (failure.empty())
                failure = "Cannot read the samples of SoundFont " + path_ + ": "
                    + (error > 0 ? std::strerror(error) : "the file is shorter than its headers say");
            return read;
        }
        std::fill(filled_.begin() + static_cast<std::ptrdiff_t>(block),
                  filled_.begin() + static_cast<std::ptrdiff_t>(runEnd), 1);
        read += runEnd - block;
        block = runEnd;
    }
    return read;
}

}
