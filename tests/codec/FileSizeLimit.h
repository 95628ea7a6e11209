#pragma once

#include <csignal>
#include <sys/resource.h>

namespace velmora::codec::test {

// Lowers this process's file size limit (RLIMIT_FSIZE) for the lifetime of
// the object, so writes past `bytes` fail with EFBIG like on a full disk.
// SIGXFSZ is ignored meanwhile so the failure is an error, not a kill.
// ctest runs every test in a process of its own.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}
