#include "base/UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::base {

namespace {

namespace fs = std::filesystem;

// One mounted hierarchy of control groups: the folder it is mounted on and
// the group of its tree that folder shows (not "/" inside some containers).
struct Mount {
    fs::path folder;
    std::string root;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

bool hasController(const std::string& list, const std::string& controller)
{
    const auto names = split(list, ',');
    return std::find(names.begin(), names.end(), controller) != names.end();
}

// The process's group in the v2 hierarchy ("0::/path") or in the v1 one
// that carries the cpu controller ("4:cpu,cpuacct:/path").
std::optional<std::string> groupOf(const fs::path& membership, bool v2)
{
    std::ifstream in(membership);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? line.compare(0, first, "0") == 0 && controllers.empty() : hasController(controllers, "cpu"))
            return line.substr(second + 1);
    }
    return std::nullopt;
}

// mountinfo: "id parent major:minor root folder options [optional...] - type source super-options".
std::optional<Mount> mountOf(const fs::path& mounts, bool v2)
{
    std::ifstream in(mounts);
    for (std::string line; std::getline(in, line);) {
        const auto fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 2)
            continue;
        const std::string& type = dash[1];
        const bool matches =
            v2 ? type == "cgroup2" : type == "cgroup" && fields.end() - dash >= 4 && hasController(dash[3], "cpu");
        if (matches)
            return Mount{fields[4], fields[3]};
    }
    return std::nullopt;
}

std::optional<long long> readNumber(std::istream& in)
{
    long long value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// The quota one group sets, in CPUs (not rounded), if it sets one.
std::optional<double> quotaIn(const fs::path& group, bool v2)
{
    long long quota = -1;
    long long period = 0;
    if (v2) {
        std::ifstream in(group / "cpu.max");
        std::string limit;
        if (!(in >> limit >> period) || limit == "max")
            return std::nullopt;
        try {
            quota = std::stoll(limit);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } else {
        std::ifstream quotaFile(group / "cpu.cfs_quota_us");
        std::ifstream periodFile(group / "cpu.cfs_period_us");
        const auto q = readNumber(quotaFile);
        const auto p = readNumber(periodFile);
        if (!q || !p)
            return std::nullopt;
        quota = *q;
        period = *p;
    }
    if (quota <= 0 || period <= 0)
        return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

// The tightest quota from the process's group up to the top of what is
// mounted: a parent's quota holds its children too.
std::optional<double> hierarchyQuota(const ControlGroupFiles& files, bool v2)
{
    const auto group = groupOf(files.membership, v2);
    const auto mount = mountOf(files.mounts, v2);
    if (!group || !mount)
        return std::nullopt;
    // The group as the mounted folder shows it; one outside that folder
    // (a container's view of the host's path) is looked for from the top.
    fs::path relative;
    const std::string root = mount->root == "/" ? "" : mount->root;
    if (group->compare(0, root.size(), root) == 0)
        relative = fs::path(group->substr(root.size())).relative_path();
    std::optional<double> tightest;
    for (fs::path below = relative;; below = below.parent_path()) {
        if (const auto quota = quotaIn(mount->folder / below, v2))
            tightest = tightest ? std::min(*tightest, *quota) : *quota;
        if (below.empty())
            break;
    }
    return tightest;
}

}

std::optional<int> controlGroupCpuQuota(const ControlGroupFiles& files)
{
    auto quota = hierarchyQuota(files, true);
    if (!quota)
        quota = hierarchyQuota(files, false);
    if (!quota)
        return std::nullopt;
    // A quota a hair over a whole number of CPUs (rounding in the file) does
    // not ask for one more.
    return std::max(1, static_cast<int>(std::ceil(*quota - 1e-9)));
}

int affinityCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int usableCores(const ControlGroupFiles& files)
{
    const int cpus = affinityCpus();
    const auto quota = controlGroupCpuQuota(files);
    return std::max(1, quota ? std::min(cpus, *quota) : cpus);
}

}
