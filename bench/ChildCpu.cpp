/*
 * Starts a command, waits for it and reports what it used. The argument list and the output
 * redirections are prepared before the stopwatch starts, so wall time covers only the spawn and
 * the child's life. The wait collects exit status and resource usage in one call, which ties the
 * figures to this child alone.
 */
#include "bench/ChildCpu.h"

#include "bench/ProcessStats.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace velmora::bench {

namespace {

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// posix_spawn file actions, released however the spawn ends.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}

ChildCost runChild(const std::vector<std::string>& command)
{
    if (command.empty())
        throw std::runtime_error("No command to run");
    // The pointers borrow the strings in command, which outlives the spawn; the closing null marks
    // the end of the list.
    std::vector<char*> argv;
    for (const auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    Stopwatch wall;
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (error != 0)
        throw std::runtime_error("Cannot run " + command[0] + ": " + std::strerror(error));

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors end the
        // loop.
        if (errno != EINTR)
            throw std::runtime_error("Cannot wait for " + command[0] + ": " + std::strerror(errno));
    }
    ChildCost cost;
    cost.wallSeconds = wall.seconds();
    cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.maxRssKib = usage.ru_maxrss;
    // A child ended by signal 9 gives 128 + 9 = 137, as a shell reports it.
    cost.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return cost;
}

}
