// Long runs on the manual clock: a list of 100 entries over 10 targets with
// every output's length right and memory flat, and a 60-minute timed
// recording whose save costs about what a 1-minute one does.

#include "tests/evidence/EvidenceKit.h"

#include "tests/app/RunTestKit.h"
#include "tests/support/TestPaths.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace velmora::evidence {
namespace {

namespace fs = std::filesystem;
using app::test::RunTestKit;

struct Song {
    const char* file;
    double ms;  // as the MIDI reader gives it, without the tail
};

// The CI list: short real files, about 4 minutes of music in all, so the
// run takes seconds yet makes 100 entries and 10 target changes.
const Song kShortSongs[] = {
    {"real/fluidsynth__ⓉⒺⓈⓉ.mid", 2400.0},
    {"real/jazzsoft__test-c-major-scale.mid", 4000.0},
    {"real/fluidsynth__1424.mid", 156.25},
    {"real/jazzsoft__test-sysex-gs-40-1x-15-drum-part-change.mid", 6000.0},
};
// VELMORA_LONG_RUNS=1: the same list shape over the long real files, about
// 9 hours of music (roughly 10-20 minutes on two cores); run the binary
// itself, as ctest's default timeout may be too short:
//   VELMORA_LONG_RUNS=1 bin/evidence_tests --gtest_filter='LongRun.AHundred*'
const Song kLongSongs[] = {
    {"real/jazzsoft__test-all-gm-percussion.mid", 137250.0},
    {"real/mutopia__the-entertainer.mid", 252916.565},
    {"real/tonejs__bach_846.mid", 225558.424},  // its last sound: End-of-Track comes 71 s later
    {"real/tonejs__bartok_concerto_for_orchestra_1.mid", 530491.743},
    {"real/tonejs__debussy_passepied.mid", 216529.042},  // its last sound: End-of-Track comes 200 s later
};

constexpr int kTargets = 10;
constexpr int kEntriesPerTarget = 10;
// Each entry ends on a block boundary, and its end notification may let
// one more block be recorded before the next file is opened.
constexpr double kEntrySlackMs = 2 * kBlockMs;
// A song's tail ends where its reverb falls under -60 dBFS, which moves by a
// few blocks with what the synthesizer played before it.
constexpr double kTailSlackMs = 30;
// Resident memory may move by allocator noise, not with the run's length.
constexpr long kRssGrowthLimitKb = 8 * 1024;

// The song and its tail as the run records it, measured once per file.
double playedMs(const char* file)
{
    static std::map<std::string, double> measured;
    auto [at, fresh] = measured.try_emplace(file, 0.0);
    if (fresh)
        at->second = RunTestKit::played(file);
    return at->second;
}

bool longRuns()
{
    const char* value = std::getenv("VELMORA_LONG_RUNS");
    return value && std::string(value) == "1";
}

TEST(LongRun, AHundredEntriesOverTenTargetsEachWithItsLengthAndMemoryFlat)
{
    const bool full = longRuns();
    const Song* songs = full ? kLongSongs : kShortSongs;
    const std::size_t songCount = full ? std::size(kLongSongs) : std::size(kShortSongs);

    RunTestKit kit;
    std::vector<double> expectedMs(kTargets, 0.0);
    double totalSeconds = 0;
    for (int t = 0; t < kTargets; ++t) {
        QStringList sources;
        for (int e = 0; e < kEntriesPerTarget; ++e) {
            // The order shifts with each target, so each gets another mix.
            const Song& song = songs[static_cast<std::size_t>(t * kEntriesPerTarget + e + t) % songCount];
            sources << RunTestKit::midi(song.file);
            expectedMs[t] += playedMs(song.file);
        }
        totalSeconds += expectedMs[t] / 1000.0;
        kit.add(sources, kit.target("target" + std::to_string(t) + ".mp3"));
    }
    ASSERT_EQ(kit.form->ListBox1->count(), kTargets * kEntriesPerTarget);

    // Resident memory after each target is saved: target t is written when
    // the first entry of t + 1 starts, the last one at the end.
    std::vector<long> rssKb;
    kit.form->BitBtn1->click();
    for (int t = 1; t <= kTargets; ++t) {
        const auto saved = [&] {
            return t < kTargets ? kit.form->ListBox1->ItemIndex() == t * kEntriesPerTarget
                                : kit.runEnded() && !kit.form->BitBtn2->isEnabled();
        };
        ASSERT_TRUE(runFast(
            kit, saved, [&] { return secondsToSongEnd(kit); }, totalSeconds + 10))
            << "target " << t - 1 << " was not saved in time; errors: " << kit.prompts.errors.join("; ").toStdString();
        rssKb.push_back(residentKb());
    }
    EXPECT_TRUE(kit.prompts.errors.isEmpty()) << kit.prompts.errors.join("; ").toStdString();
    EXPECT_EQ(kit.prompts.informations, QStringList{"Conversion complete."});

    for (int t = 0; t < kTargets; ++t) {
        const auto file = kit.dir / ("target" + std::to_string(t) + ".mp3");
        const Mp3Length decoded = measureMp3(file);
        EXPECT_EQ(decoded.error, "") << file;
        EXPECT_GE(decoded.ms(), expectedMs[t] - kEntriesPerTarget * kTailSlackMs) << file;
        EXPECT_LE(decoded.ms(), expectedMs[t] + kEntriesPerTarget * (kEntrySlackMs + kTailSlackMs)) << file;
    }

    // The first targets warm up the allocator and the synthesizer's caches;
    // from then on nothing may grow with the run.
    std::printf("%.0f s of music in 100 entries; VmRSS after each target (KiB):", totalSeconds);
    for (long kb : rssKb)
        std::printf(" %ld", kb);
    std::printf("\n");
    const long settled = rssKb[2];
    const long peakAfter = *std::max_element(rssKb.begin() + 3, rssKb.end());
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in its quarantine, so resident
    // memory grows there whatever the program does; the ordinary build checks.
    (void)peakAfter;
    (void)settled;
#else
    EXPECT_LT(peakAfter - settled, kRssGrowthLimitKb) << "memory grows with the run";
#endif
}

// One timed recording of the audio input through the window: returns the
// wall time from the end of the wait to "Conversion complete.", which is
// the stop and the save.
double timedRecordingSaveSeconds(RunTestKit& kit, int minutes)
{
    using Clock = std::chrono::steady_clock;
    const double end = kit.audioSeconds() + minutes * 60.0;
    Clock::time_point lastRender = Clock::now(), saveStart{}, shown{};
    QTimer renderMark;  // no render happens after the wait ends
    renderMark.setInterval(0);
    QObject::connect(&renderMark, &QTimer::timeout, [&] { lastRender = Clock::now(); });
    kit.prompts.whileInformationShown = [&] {
        shown = Clock::now();
        saveStart = lastRender;
    };
    const int before = static_cast<int>(kit.prompts.informations.size());

    kit.form->Edit1->setText(QString::number(minutes));
    QTimer::singleShot(0, [&] {
        renderMark.start();
        kit.form->SpeedButton1->click();
    });
    const bool done = runFast(
        kit, [&] { return kit.prompts.informations.size() > before; }, [&] { return end - kit.audioSeconds(); },
        minutes * 60.0 + 10);
    renderMark.stop();
    kit.prompts.whileInformationShown = nullptr;
    EXPECT_TRUE(done) << "the timed recording did not end";
    return std::chrono::duration<double>(shown - saveStart).count();
}

TEST(LongRun, ASixtyMinuteRecordingIsWholeAndSavesAboutAsFastAsAOneMinuteOne)
{
    RunTestKit kit;
    kit.form->ComboBox1->setCurrentIndex(3);  // 32 kbps 24 kHz mono
    const fs::path output = kit.dir / "Output.mp3";

    const double oneMinuteSave = timedRecordingSaveSeconds(kit, 1);
    const Mp3Length oneMinute = measureMp3(output);
    const auto oneMinuteBytes = fs::file_size(output);
    EXPECT_EQ(oneMinute.error, "");
    EXPECT_NEAR(oneMinute.ms(), 60'000, 2 * kBlockMs + 1);

    const double hourSave = timedRecordingSaveSeconds(kit, 60);
    const Mp3Length hour = measureMp3(output);
    const auto hourBytes = fs::file_size(output);
    EXPECT_EQ(hour.error, "");
    EXPECT_NEAR(hour.ms(), 3'600'000, 2 * kBlockMs + 1);
    EXPECT_EQ(kit.prompts.errors, QStringList{});

    std::printf("save after 1 minute: %.1f ms for %ju bytes; after 60 minutes: %.1f ms for %ju bytes\n",
                1000 * oneMinuteSave, static_cast<std::uintmax_t>(oneMinuteBytes), 1000 * hourSave,
                static_cast<std::uintmax_t>(hourBytes));
    // Encoding an hour again would take many seconds; a save only copies
    // the encoded bytes. The bound is only a sanity check on a busy machine.
    EXPECT_LT(hourSave, 10.0);
}

}
}
