#pragma once

// How many CPUs this process may keep busy: those its affinity mask allows
// (taskset, cpusets), held under its control group's CPU quota (containers,
// Slurm, systemd's CPUQuota), which lets it use any CPU but only so much of
// their time.

#include <filesystem>
#include <optional>

namespace velmora::base {

// Where the process's control groups are described (the tests give files of
// their own).
struct ControlGroupFiles {
    std::filesystem::path membership = "/proc/self/cgroup";
    std::filesystem::path mounts = "/proc/self/mountinfo";
};

// The CPUs the quota of the process's control group and of every group
// above it allows, rounded up (a quota of 1.5 CPUs keeps two busy in part):
// cgroup v2's cpu.max, else v1's cpu.cfs_quota_us over cpu.cfs_period_us.
// None where no group sets a quota.
std::optional<int> controlGroupCpuQuota(const ControlGroupFiles& files = {});

// The CPUs in the process's affinity mask (at least 1).
int affinityCpus();

// The smaller of the two, at least 1: the default number of jobs.
int usableCores(const ControlGroupFiles& files = {});

}
