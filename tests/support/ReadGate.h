// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds up the readings of an enumeration's workers (from its read hook)
// until the test opens it, or until a time limit passes, so that a test that
// fails cannot hang. Share it with the hook through a shared pointer: a
// worker may still pass it after the test has ended.
class ReadGate
{
public:
    static constexpr std::chrono::seconds Limit{20};

    // Called by a worker: waits until the gate opens.
    void Pass()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        opened_.wait_for(lock, Limit, [this] { return open_; });
        --waiting_;
    }

    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

    // Readings held up now.
    int Waiting()
    {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

    // Waits until `count` readings are held up.
    void AwaitWaiting(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, Limit, [&] { return waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};
