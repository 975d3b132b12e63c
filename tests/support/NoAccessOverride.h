// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// While it lives, the calling thread is held to permission bits like any
// user: its capabilities to pass over them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) leave its effective set, and come back afterwards.
// Root, as tests run in CI, would otherwise list a folder of mode 000. Only
// this thread changes, so a window test can run as root all the same.
class NoAccessOverride
{
public:
    NoAccessOverride();
    ~NoAccessOverride();

    NoAccessOverride(const NoAccessOverride&) = delete;
    NoAccessOverride& operator=(const NoAccessOverride&) = delete;

    // False when the capabilities could not be dropped.
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool changed_ = false;
    unsigned previous_[2] = {0, 0};
};
