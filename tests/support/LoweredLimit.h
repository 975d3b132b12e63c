// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// While it lives, the process may open only `spare` more descriptors.
class LoweredLimit
{
public:
    explicit LoweredLimit(int spare)
    {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        const int lowest = LowestFreeDescriptor();
        struct rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(lowest + spare);
        ok_ = ok_ && lowest >= 0 && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredLimit() { Restore(); }
    LoweredLimit(const LoweredLimit&) = delete;
    LoweredLimit& operator=(const LoweredLimit&) = delete;

    bool ok() const { return ok_; }
    void Restore()
    {
        if (ok_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
        ok_ = false;
    }

private:
    // The lowest descriptor number free now: the next one any opening gets.
    static int LowestFreeDescriptor()
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return fd;
    }

    struct rlimit saved_;
    bool ok_ = false;
};
