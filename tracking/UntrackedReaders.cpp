// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracking/UntrackedReaders.h"

#include "platform/BackgroundPriority.h"
#include "walk/LinuxFolderReading.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Passes jobs from one calling thread to a set of workers and back through two queues. Submit
// fills waiting_, a worker moves a job out, reads its folders without the lock and puts it in
// finished_, where Take picks it up in order of completion. The mutex guards both queues and
// ending_, but not out_, so Submit and Take belong on the same thread.
UntrackedReaders::UntrackedReaders(int threads, const std::atomic<bool>* stop) : stop_(stop)
{
    for (int worker = 0; worker < threads; ++worker)
        threads_.emplace_back([this, worker] { Run(worker); });
}

UntrackedReaders::~UntrackedReaders()
{
    {
        // Set under the lock, or a worker that has just tested it and is about to sleep could miss
        // the wake-up.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void UntrackedReaders::Submit(Job job)
{
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(job));
    }
    ++out_;
    queued_.notify_one();
}

UntrackedReaders::Job UntrackedReaders::Take()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !finished_.empty(); });
    Job job = std::move(finished_.front());
    finished_.pop_front();
    --out_;
    return job;
}

void UntrackedReaders::Run(int worker)
{
    BackgroundPriority::LowerThisThread();
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        // Tested before the queue is used: jobs still waiting are dropped at the end, while one
        // being read is finished first.
        if (ending_)
            return;
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        job.worker = worker;
        ReadJob(job);
        lock.lock();
        finished_.push_back(std::move(job));
        done_.notify_one();
    }
}

void UntrackedReaders::ReadJob(Job& job) const
{
    job.reads.reserve(job.folders.size());
    for (const Folder& folder : job.folders) {
        // A stopped folder still gets its entry, so reads matches folders one to one and in order.
        if (stop_ && stop_->load(std::memory_order_relaxed)) {
            Read stopped;
            stopped.id = folder.id;
            job.reads.push_back(std::move(stopped));
            continue;
        }
        job.reads.push_back(ReadFolder(job, folder, job.statCalls));
    }
}

UntrackedReaders::Read UntrackedReaders::ReadFolder(const Job& job, const Folder& folder,
                                                    quint64& statCalls) const
{
    Read read;
    read.id = folder.id;
    // Below the watched folder by its path: a folder put in its place, or a
    // name along the way that now leads elsewhere, shows in its identity.
    const std::string path = job.paths.substr(folder.pathAt, folder.pathLength);
    // With a rootLength of 5, "/data/a/b" becomes "a/b". A slash left in front would make the path
    // absolute, and openat would then ignore rootFd.
    const char* relative = path.c_str() + job.rootLength;
    while (*relative == '/')
        ++relative;
    const int fd = ::openat(job.rootFd, relative, LinuxFolderReading::DirectoryFlags | O_NOFOLLOW);
    if (fd < 0) {
        read.outcome = Read::Outcome::Unreachable;
        read.error = errno;
        return read;
    }
    // O_NOFOLLOW guards only the last part of the path, so device and inode must show that this is
    // the recorded folder.
    if (::fstat(fd, &read.own) != 0 || read.own.st_dev != folder.device ||
        read.own.st_ino != folder.inode) {
        ::close(fd);
        read.outcome = Read::Outcome::Unreachable;
        read.error = ESTALE;
        return read;
    }
    const bool walked = job.reading->Walk(fd, path, read.summary, statCalls);
    ::close(fd);
    read.outcome = walked ? Read::Outcome::Done : Read::Outcome::Failed;
    return read;
}
