// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoAccessOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lowers capabilities through the raw system calls and raises them again at the end of the
// object's life. The two numbers are 1 and 2, so the mask is 2 | 4 = 6.
constexpr unsigned Overrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH); // both in the first word

bool Get(__user_cap_data_struct (&data)[2])
{
    // Process id 0 means the calling thread; version 3 needs the two-element array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

NoAccessOverride::NoAccessOverride()
{
    __user_cap_data_struct data[2]{};
    if (!Get(data))
        return;
    previous_[0] = data[0].effective;
    previous_[1] = data[1].effective;
    // Nothing to drop counts as success, and changed_ stays false so the destructor does nothing.
    if ((data[0].effective & Overrides) == 0) {
        ok_ = true;
        return;
    }
    // The permitted set is left alone, which is what allows the destructor to raise them again.
    data[0].effective &= ~Overrides;
    ok_ = changed_ = Set(data);
}

NoAccessOverride::~NoAccessOverride()
{
    if (!changed_)
        return;
    __user_cap_data_struct data[2]{};
    if (!Get(data))
        return;
    data[0].effective = previous_[0];
    data[1].effective = previous_[1];
    Set(data);
}
