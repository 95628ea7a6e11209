#include "convert/BatchConversion.h"
#include "codec/OutputFormats.h"
#include "tests/codec/AudioCheck.h"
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
    void failed(std::size_t index, const std::string& message, const std::string&) override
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
    render::ConversionSettings settings;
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
        std::vector<render::ConversionTarget> targets;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            render::ConversionTarget t{dir / (std::to_string(jobs) + "-" + std::to_string(i) + ".mp3"), {}, ""};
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

// A target converted alone on two jobs renders on both cores; what it
// writes is the target one job writes, to the byte: how it is encoded
// (this one, long enough, in two halves) depends on the target alone,
// never on the cores left idle.
TEST(BatchConversion, ATargetAloneUsesTheIdleCoreAndComesOutTheSame)
{
    const auto dir = test::scratchDir();
    render::ConversionSettings settings;
    settings.format = codec::kOutputFormats[0].waveFormat();
    settings.soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    std::vector<fs::path> written;
    std::vector<render::TargetReport> reports;
    struct Reports : BatchObserver {
        std::vector<render::TargetReport>& reports;
        explicit Reports(std::vector<render::TargetReport>& r) : reports(r) { }
        void written(std::size_t, const render::TargetReport& report) override { reports.push_back(report); }
        void failed(std::size_t, const std::string& message, const std::string&) override { ADD_FAILURE() << message; }
    } observer(reports);
    for (int jobs : {1, 2}) {
        // The same name in two folders: a joined target takes its title from it.
        const render::ConversionTarget target{dir / std::to_string(jobs) / "joined.mp3",
                                              {test::midiFile("real/jazzsoft__test-karaoke-kar.mid"),
                                               test::midiFile("real/jazzsoft__test-2-tracks-type-2.mid")},
                                              ""};
        ASSERT_EQ(convertAll({target}, settings, jobs, observer), 0u);
        written.push_back(target.target);
    }
    ASSERT_EQ(reports.size(), 2u);
    const auto one = codec::test::readFile(written[0]);
    const auto two = codec::test::readFile(written[1]);
    EXPECT_TRUE(one == two) << "the idle core changed the bytes";
    const std::size_t tag = codec::test::id3TagSize(one);
    ASSERT_GT(tag, 0u);
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(tag), two.begin()))
        << "the tags or chapters differ";
    EXPECT_EQ(codec::test::scanFrames(one).size(), codec::test::scanFrames(two).size());
    const auto a = codec::test::decodeMp3(written[0]);
    const auto b = codec::test::decodeMp3(written[1]);
    EXPECT_EQ(a.frames(), reports[0].samples);
    EXPECT_EQ(b.frames(), reports[1].samples);
    EXPECT_EQ(reports[0].samples, reports[1].samples);
    ASSERT_TRUE(reports[1].integratedLufs && reports[1].truePeakDbtp);
    EXPECT_NEAR(*reports[1].integratedLufs, -16.0, 0.3);
    EXPECT_LE(*reports[1].truePeakDbtp, -1.0);
    EXPECT_LE(codec::test::truePeakDb(b), -1.0 + 0.05);
}

}
}
