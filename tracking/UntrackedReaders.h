// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tracking/TreeReading.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <QtGlobal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Worker threads, at the lowest priority, that walk the small folders of a
// tracked tree that have no watch, so that an update reads them on every
// processor rather than one folder after another on the tracker's thread.
// A job is a run of such folders, each opened by its path below the
// watched folder's descriptor and checked to be the folder recorded; its
// walk is TreeReading's. The tracker's thread hands jobs in and takes them
// back done; it alone touches the trees.
class UntrackedReaders
{
public:
    struct Folder
    {
        quint32 id = 0;
        // Its path as the walk reports it, in Job::paths.
        size_t pathAt = 0;
        size_t pathLength = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };
    struct Read
    {
        enum class Outcome : quint8
        {
            Done,
            // Gone, or another folder under its name (errno in `error`).
            Unreachable,
            Failed,  // a failure a walk would not meet
            Stopped, // not read: the tracker is ending
        };
        quint32 id = 0;
        Outcome outcome = Outcome::Stopped;
        int error = 0;
        struct stat own = {}; // the folder's own, when Done
        TreeReading::Summary summary;
    };
    struct Job
    {
        // The watched folder, open for as long as the job is out, and how
        // much of each path names it.
        int rootFd = -1;
        size_t rootLength = 0;
        const TreeReading* reading = nullptr;
        std::vector<Folder> folders;
        // The folders' paths, one after the other: one block for the job
        // rather than one a folder, made on the tracker's thread.
        std::string paths;
        // The entries its folders held at their last walk: what sizes it.
        quint64 entries = 0;
        // Filled by the worker.
        std::vector<Read> reads;
        quint64 statCalls = 0;
        int worker = -1;
    };

    // `stop`, read at every folder, leaves the rest of a job unread.
    UntrackedReaders(int threads, const std::atomic<bool>* stop);
    // Waits for the threads, which are idle unless a job is out.
    ~UntrackedReaders();

    UntrackedReaders(const UntrackedReaders&) = delete;
    UntrackedReaders& operator=(const UntrackedReaders&) = delete;

    int Threads() const { return int(threads_.size()); }
    // Jobs handed in and not taken back yet.
    size_t Out() const { return out_; }
    void Submit(Job job);
    // Waits for a job to be done and hands it back; Out() must not be 0.
    Job Take();

private:
    void Run(int worker);
    void ReadJob(Job& job) const;
    Read ReadFolder(const Job& job, const Folder& folder, quint64& statCalls) const;

    const std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Job> waiting_;
    std::deque<Job> finished_;
    bool ending_ = false;
    size_t out_ = 0; // the caller's alone
    std::vector<std::thread> threads_;
};
