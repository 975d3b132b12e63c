// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A lock held by one process at a time, on a file of its own: a kernel lock
// (flock) that ends with the process that holds it, so the lock of a program
// that crashed is free at once and the next one takes it over. The file is
// never removed (removing a lock file lets two processes lock two files).
class InstanceLock
{
public:
    enum class Outcome
    {
        Taken,       // this process holds it now
        HeldByOther, // a running process holds it
        Failed       // the file could not be opened: ErrorText() says why
    };

    explicit InstanceLock(const QString& lockFile);
    // Gives the lock up, if held.
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting. Taken again when already held.
    Outcome TryTake();
    QString ErrorText() const { return error_; }

private:
    QString file_;
    QString error_;
    int fd_ = -1;
};
