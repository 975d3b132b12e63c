// SPDX-License-Identifier: GPL-3.0-or-later
// The floor a parallel count is measured against: getdents64 and fstatat on
// N threads and nothing else. Threads share one stack of open folders; each
// takes a folder, lists it, looks up every entry's size and pushes the
// subfolders it found. No order, no bound, no hard-link bookkeeping, no
// rule but "stay on the volume, follow no link". A folder waiting to be read
// is its name in its parent, which stays open until its last subfolder is
// opened: a wide tree does not hold a descriptor per folder waiting.
//
//   bytetally-bare-walk [--threads N] DIR
//
// Prints "total=BYTES entries=N wall=SECONDS cpu=SECONDS threads=N": the
// entries without "." and "..", hard links counted at every name. N
// defaults to the processors this process may run on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Open
{
    explicit Open(int descriptor) : fd(descriptor) {}
    ~Open() { ::close(fd); }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    const int fd;
};

struct Folder
{
    std::shared_ptr<Open> parent;
    std::string name;
};

class Walk
{
public:
    explicit Walk(dev_t device) : device_(device) {}

    void Push(Folder folder)
    {
        std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
        ready_.notify_one();
    }

    void Work()
    {
        std::vector<char> buffer(64 * 1024);
        std::vector<Folder> found;
        unsigned long long bytes = 0;
        unsigned long long entries = 0;
        for (;;) {
            Folder folder;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                ready_.wait(lock, [&] { return !folders_.empty() || idle_ == threads_; });
                if (folders_.empty()) {
                    ready_.notify_all();
                    break;
                }
                --idle_;
                folder = std::move(folders_.back());
                folders_.pop_back();
            }
            const int fd = ::openat(folder.parent ? folder.parent->fd : AT_FDCWD,
                                    folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            folder = {};
            if (fd >= 0)
                Read(std::make_shared<Open>(fd), buffer, found, bytes, entries);
            if (!found.empty()) {
                std::lock_guard lock(mutex_);
                for (Folder& child : found)
                    folders_.push_back(std::move(child));
                if (found.size() > 1)
                    ready_.notify_all();
                else
                    ready_.notify_one();
                found.clear();
            }
        }
        bytes_ += bytes;
        entries_ += entries;
    }

    void setThreads(int threads) { threads_ = threads; }
    unsigned long long Bytes() const { return bytes_; }
    unsigned long long Entries() const { return entries_; }

private:
    void Read(const std::shared_ptr<Open>& folder, std::vector<char>& buffer,
              std::vector<Folder>& found, unsigned long long& bytes, unsigned long long& entries)
    {
        const int fd = folder->fd;
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                ++entries;
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (!S_ISDIR(st.st_mode)) {
                    bytes += st.st_size;
                } else if (st.st_dev == device_) {
                    found.push_back({folder, name});
                }
            }
        }
    }

    const dev_t device_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Folder> folders_;
    int idle_ = 0;
    int threads_ = 1;
    std::atomic<unsigned long long> bytes_ = 0;
    std::atomic<unsigned long long> entries_ = 0;
};

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int threads = UsableProcessors();
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            dir = argv[i];
    }
    if (!dir || threads < 1) {
        std::fprintf(stderr, "usage: bytetally-bare-walk [--threads N] DIR\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    struct stat st;
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::perror(dir);
        return 1;
    }
    Walk walk(st.st_dev);
    walk.setThreads(threads);
    walk.Push({nullptr, dir});
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] { walk.Work(); });
    for (auto& worker : workers)
        worker.join();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("total=%llu entries=%llu wall=%.3f cpu=%.3f threads=%d\n", walk.Bytes(),
                walk.Entries(), wall, cpu, threads);
    return 0;
}
