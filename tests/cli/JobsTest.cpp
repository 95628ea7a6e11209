// The default number of jobs: the CPUs the process may use, by its affinity
// mask (taskset) and its control group's CPU quota (containers, Slurm).

#include "base/UsableCores.h"
#include "cli/ConvertOptions.h"
#include "tests/support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace velmora::cli::test {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, since ofstream creates a file but no folders. The unnamed stream
// closes at the end of its statement, so the text is on disk before the code under test reads it.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The CPUs the test process may run on, in order.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Each case lays out a fake membership file, mount table and quota files below a scratch folder,
// then asks for the quota alone and for the core count that combines it with the affinity mask.
TEST(Jobs, TheControlGroupQuotaIsReadFromTheProcessGroupUpAndRoundedUp)
{
    // Mount lines as /proc/self/mountinfo writes them; @ is the fake root.
    const std::string v2Mount = "30 25 0:26 / @/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
    // In v1 each controller has its own mount. The quota files lie under the cpu,cpuacct one; the
    // memory line is there to be passed over.
    const std::string v1Mount = "35 30 0:30 / @/cpu,cpuacct rw,nosuid shared:15 - cgroup cgroup rw,cpu,cpuacct\n"
                                "36 30 0:31 / @/memory rw,nosuid shared:16 - cgroup cgroup rw,memory\n";
    // The fourth field is the group that shows at the mount point. Group /docker/abc is thus
    // @/unified itself, and its quota is in unified/cpu.max, not in unified/docker/abc/cpu.max.
    const std::string containerMount = "40 35 0:26 /docker/abc @/unified ro,nosuid - cgroup2 cgroup2 rw\n";
    const std::string v1Groups = "5:memory:/slurm/job_7\n4:cpu,cpuacct:/slurm/job_7\n0::/\n";
    const struct {
        const char* what;
        std::string membership;
        std::string mounts;
        std::map<std::string, std::string> files;  // below the fake root
        // Quota divided by period, rounded up: 150000 / 100000 is 1.5, so 2. Groups are compared
        // after the division, as their periods may differ: 300000 / 100000 = 3 is tighter than
        // 200000 / 50000 = 4, though its quota is the larger number.
        std::optional<int> cpus;
    } cases[] = {
        {"v2, two CPUs", "0::/user.slice/job\n", v2Mount, {{"unified/user.slice/job/cpu.max", "200000 100000\n"}}, 2},
        {"v2, a CPU and a half",
         "0::/user.slice/job\n",
         v2Mount,
         {{"unified/user.slice/job/cpu.max", "150000 100000\n"}},
         2},
        {"v2, no quota",
         "0::/user.slice/job\n",
         v2Mount,
         {{"unified/user.slice/job/cpu.max", "max 100000\n"}, {"unified/user.slice/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2, the parent's quota holds",
         "0::/user.slice/job\n",
         v2Mount,
         {{"unified/user.slice/job/cpu.max", "max 100000\n"}, {"unified/user.slice/cpu.max", "50000 100000\n"}},
         1},
        {"v2, the tighter of two",
         "0::/a/b\n",
         v2Mount,
         {{"unified/a/b/cpu.max", "300000 100000\n"}, {"unified/a/cpu.max", "200000 50000\n"}},
         3},
        {"v2 in a container that sees its own group as the top",
         "0::/\n",
         v2Mount,
         {{"unified/cpu.max", "250000 100000\n"}},
         3},
        {"v2 mounted below the host's top",
         "0::/docker/abc\n",
         containerMount,
         {{"unified/cpu.max", "100000 100000\n"}},
         1},
        {"v1, cpu and cpuacct together",
         v1Groups,
         v1Mount,
         {{"cpu,cpuacct/slurm/job_7/cpu.cfs_quota_us", "400000\n"},
          {"cpu,cpuacct/slurm/job_7/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1, no quota",
         v1Groups,
         v1Mount,
         {{"cpu,cpuacct/slurm/job_7/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/slurm/job_7/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"both, the cpu controller in v1",
         v1Groups,
         v2Mount + v1Mount,
         {{"cpu,cpuacct/slurm/cpu.cfs_quota_us", "200000\n"}, {"cpu,cpuacct/slurm/cpu.cfs_period_us", "100000\n"}},
         2},
        {"no control groups mounted", "0::/\n", "", {}, std::nullopt},
        {"a damaged cpu.max", "0::/job\n", v2Mount, {{"unified/job/cpu.max", "lots\n"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto root = velmora::test::scratchDir();
        std::string mounts = c.mounts;
        // Loops because one table can hold several mounts: v2Mount + v1Mount has three @ to
        // replace.
        for (std::size_t at; (at = mounts.find('@')) != std::string::npos;)
            mounts.replace(at, 1, root.string());
        base::ControlGroupFiles files{root / "cgroup", root / "mountinfo"};
        write(files.membership, c.membership);
        write(files.mounts, mounts);
        for (const auto& [path, text] : c.files)
            write(root / path, text);
        EXPECT_EQ(base::controlGroupCpuQuota(files), c.cpus) << c.what;
        // The smaller of quota and mask wins, so the figure depends on the machine: a quota of 4
        // gives 2 where the mask allows two CPUs. Without a quota the mask alone decides.
        const int expected = c.cpus ? std::min(*c.cpus, base::affinityCpus()) : base::affinityCpus();
        EXPECT_EQ(base::usableCores(files), expected) << c.what;
    }
}

// The default -j is what the process may use: held to one CPU, one job.
TEST(Jobs, TheDefaultFollowsTheAffinityMask)
{
    const auto cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    cpu_set_t all;
    // Kept to put the mask back after the narrowed part.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // No -j here, so jobs keeps its default. Both defaults must be taken while the mask is
    // narrowed.
    const auto parsed = parseOptions({"velmora-convert", "-o", "x.mp3", "song.mid"});
    const auto fromStruct = ConvertOptions{}.jobs;
    // Restored before the results are checked: a failing ASSERT leaves the test at once, and later
    // tests in this process would stay on one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.options.jobs, 1);
    EXPECT_EQ(fromStruct, 1);
}

// As a user runs it: `taskset -c` with one CPU and with two, and --help
// says what the default is.
TEST(Jobs, UnderTasksetTheHelpNamesTheCpusItMayUse)
{
    const auto cpus = allowedCpus();
    const auto quota = base::controlGroupCpuQuota();
    for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        // Skips a count this machine cannot give. With a quota of 1, for example, the help would
        // name 1 even under a mask of two CPUs.
        if (cpus.size() < n || (quota && *quota < static_cast<int>(n)))
            continue;
        // Taken from the allowed list, since CPUs 0 and 1 may be outside the mask the test was
        // started with.
        QString list = QString::number(cpus[0]);
        if (n == 2)
            list += "," + QString::number(cpus[1]);
        QProcess process;
        process.start("taskset", {"-c", list, VELMORA_CONVERT, "--help"});
        ASSERT_TRUE(process.waitForFinished(60'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const std::string help = process.readAllStandardOutput().toStdString();
        // The closing bracket ends the number, so "here 1)" does not match "here 12)".
        EXPECT_NE(help.find("here " + std::to_string(n) + ")"), std::string::npos) << help;
    }
}

}
}
