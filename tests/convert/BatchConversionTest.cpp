#include "convert/BatchConversion.h"
#include "platform/codec/OutputFormats.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velmora::convert {
namespace {

namespace fs = std::filesystem;

struct StartOrder : BatchObserver {
    void started(std::size_t index) override { started_.push_back(index); }
    void written(std::size_t, const render::TargetReport&) override { ++written_; }
    void failed(std::size_t index, const std::string& message) override
    {
        ADD_FAILURE() << "target " << index << ": " << message;
    }
    std::vector<std::size_t> started_;
    int written_ = 0;
};

// Several jobs take the largest targets first, so a long one does not run
// alone at the end; one job keeps the list's order. Every target is written
// either way.
TEST(BatchConversion, SeveralJobsStartWithTheLargestTargetsOneJobKeepsTheListsOrder)
{
    const auto dir = test::scratchDir();
    ConversionSettings settings;
    settings.format = codec::kOutputFormats[0].waveFormat();
    settings.soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    settings.loudnessLufs.reset();
    // By size: 309, 473, 2837 (two files), 607 bytes.
    const std::vector<std::vector<std::string>> sources = {
        {"jazzsoft__test-2-tracks-type-2"},
        {"jazzsoft__test-c-major-scale"},
        {"jazzsoft__test-all-gm-percussion", "jazzsoft__test-2-tracks-type-2"},
        {"jazzsoft__test-karaoke-kar"}};
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(testing::Message() << jobs << " job(s)");
        std::vector<ConversionTarget> targets;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            ConversionTarget t{dir / (std::to_string(jobs) + "-" + std::to_string(i) + ".mp3"), {}, ""};
            for (const auto& name : sources[i])
                t.sources.push_back(test::midiFile("real/" + name + ".mid"));
            targets.push_back(t);
        }
        StartOrder observer;
        EXPECT_EQ(convertAll(targets, settings, jobs, observer), 0u);
        EXPECT_EQ(observer.written_, 4);
        ASSERT_EQ(observer.started_.size(), 4u);
        if (jobs == 1) {
            EXPECT_EQ(observer.started_, (std::vector<std::size_t>{0, 1, 2, 3}));
        } else {
            // The two largest go first, one to each job; the two jobs may
            // report a pair of starts in either order.
            const std::set<std::size_t> first(observer.started_.begin(), observer.started_.begin() + 2);
            EXPECT_EQ(first, (std::set<std::size_t>{2, 3}));
        }
        for (const auto& t : targets)
            EXPECT_TRUE(fs::exists(t.target)) << t.target;
    }
}

}
}
