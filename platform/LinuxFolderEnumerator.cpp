/*
 * Walks a folder tree with one Level per open folder, reading names in batches and asking for each
 * file's size as it is handed out. The walk starts with OpenRoot(); Next() then gives the
 * innermost folder's entries, OpenChild() steps into one of them and Close() steps back out. path_
 * grows and shrinks with the levels. To bound the open descriptors, Push() has those of the
 * outermost levels closed, and Reopen() finds such a folder again through its child. Other mounted
 * volumes are not entered.
 */
#include "platform/LinuxFolderEnumerator.h"

#include "platform/MountTable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr size_t ReadBufferSize = 64 * 1024;
constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// The same for ext2, ext3 and ext4.
constexpr decltype(statfs::f_type) Ext4SuperMagic = 0xEF53;
// Where ext4 puts a folder's reading once its last entry is read.
constexpr off64_t Ext4EndOfFolder = std::numeric_limits<off64_t>::max();

} // namespace

std::unique_ptr<FolderEnumerator> CreateFolderEnumerator()
{
    return std::make_unique<LinuxFolderEnumerator>();
}

LinuxFolderEnumerator::LinuxFolderEnumerator() : readBuffer_(ReadBufferSize) {}

LinuxFolderEnumerator::~LinuxFolderEnumerator()
{
    // Levels from depth_ on are kept only for reuse and own no descriptor; a released level has
    // -1.
    for (size_t i = 0; i < depth_; ++i) {
        if (levels_[i].fd >= 0)
            ::close(levels_[i].fd);
    }
}

bool LinuxFolderEnumerator::OpenRoot(const QByteArray& path)
{
    // An earlier walk may have been left midway. The hard links seen are forgotten as well, or
    // files counted in that walk would add nothing in this one.
    while (depth_ > 0)
        Close();
    linkedFiles_.clear();

    // The watched folder itself may be reached through a link: the user
    // named it. Nothing below it is.
    const int fd = ::open(path.constData(), DirectoryFlags);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    device_ = st.st_dev;
    struct statfs volume;
    lastEntryIsMarked_ = ::fstatfs(fd, &volume) == 0 && volume.f_type == Ext4SuperMagic;
    // OpenChild() looks path_ up among the mount points, which are listed without links, so the
    // links in the root's path must be resolved here.
    if (char* real = ::realpath(path.constData(), nullptr)) {
        path_ = real;
        std::free(real);
    } else {
        path_ = path.toStdString();
    }
    while (path_.size() > 1 && path_.back() == '/')
        path_.pop_back();
    ReadMountPoints();
    Push(fd, path_.size());
    return true;
}

void LinuxFolderEnumerator::ReadMountPoints()
{
    mountPoints_.clear();
    const std::optional<QByteArrayList> all = ::ReadMountPoints();
    mountPointsKnown_ = all.has_value();
    if (!all)
        return;
    const std::string prefix = path_ == "/" ? path_ : path_ + '/';
    for (const QByteArray& mountPoint : *all) {
        const std::string point = mountPoint.toStdString();
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0)
            mountPoints_.insert(point);
    }
}

bool LinuxFolderEnumerator::OpenChild(QByteArrayView name)
{
    const Level& parent = Top();
    if (parent.fd < 0)
        return false;
    const size_t parentLength = path_.size();
    // From "/data" a child "a" makes path_ "/data/a" with nameStart 6, so openat() gets just "a".
    // The root "/" brings its own slash.
    if (path_ != "/")
        path_ += '/';
    const size_t nameStart = path_.size();
    path_.append(name.data(), size_t(name.size()));

    // A mount point is passed over without being touched: opening it could
    // wake an automounter or hang on a dead network volume.
    int fd = -1;
    if (mountPoints_.empty() || mountPoints_.count(path_) == 0)
        fd = ::openat(parent.fd, path_.c_str() + nameStart, DirectoryFlags | O_NOFOLLOW);
    // Without the mount list, a differing device number is what gives another volume away, though
    // only after opening it.
    if (fd >= 0 && !mountPointsKnown_) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != device_) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        path_.resize(parentLength);
        return false;
    }
    Push(fd, path_.size());
    return true;
}

// Takes ownership of `fd`. Levels left from earlier folders are reused with their buffers, so
// every field is reset. Growing levels_ can move its elements: a Level reference taken before this
// call must not be used after it.
void LinuxFolderEnumerator::Push(int fd, size_t pathLength)
{
    if (depth_ == levels_.size())
        levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.fd = fd;
    level.inode = 0;
    level.resumeAt = 0;
    level.pathLength = pathLength;
    level.pending.clear();
    level.names.clear();
    level.next = 0;
    level.ended = false;
    ReleaseDescriptors();
}

void LinuxFolderEnumerator::ReleaseDescriptors()
{
    // Levels before firstOpenLevel_ have already been released. If MaxOpenFolders were 8, a ninth
    // open folder would close the outermost one.
    while (depth_ - firstOpenLevel_ > MaxOpenFolders) {
        Level& level = levels_[firstOpenLevel_++];
        struct stat st;
        // The position lies behind the batch already in `pending`, which stays in memory; reading
        // on from there neither repeats nor skips names. The inode lets Reopen() recognise the
        // folder.
        const off_t position = ::lseek(level.fd, 0, SEEK_CUR);
        if (::fstat(level.fd, &st) == 0 && position >= 0) {
            level.inode = st.st_ino;
            level.resumeAt = position;
        } else {
            level.ended = true;
        }
        ::close(level.fd);
        level.fd = -1;
    }
}

bool LinuxFolderEnumerator::Next(FolderEntry& entry)
{
    Level& level = Top();
    // An empty folder, or one whose batch is used up, reads on until there are entries or the
    // folder has ended.
    while (level.next == level.pending.size()) {
        if (level.ended || !ReadMore(level))
            return false;
    }
    const Pending& pending = level.pending[level.next++];
    const char* name = level.names.data() + pending.nameOffset;
    // Points into level.names, which the next ReadMore() on this level clears; a caller that needs
    // the name longer must copy it.
    entry.name = QByteArrayView(name, pending.nameLength);
    entry.size = 0;
    entry.isDirectory = pending.type == DT_DIR;
    if (entry.isDirectory)
        return true;

    struct stat st;
    // A symbolic link is measured itself, not its target, so nothing outside the tree is counted.
    if (::fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
        return true; // vanished since it was listed: adds nothing
    if (S_ISDIR(st.st_mode)) {
        // Only on file systems that do not give the type with the name.
        entry.isDirectory = true;
        return true;
    }
    // Only files with several names enter the set, which keeps it small. Of two names for one
    // file, the first gives the size and the second 0.
    if (st.st_nlink > 1 && !linkedFiles_.insert(st.st_ino).second)
        return true; // these bytes were counted under another name
    entry.size = st.st_size;
    return true;
}

bool LinuxFolderEnumerator::ReadMore(Level& level)
{
    level.pending.clear();
    level.names.clear();
    level.next = 0;
    const ssize_t length = ::getdents64(level.fd, readBuffer_.data(), readBuffer_.size());
    // An error ends the folder just as its real end does; what was read before still counts.
    if (length <= 0) {
        level.ended = true;
        return false;
    }
    off64_t position = 0;
    for (ssize_t offset = 0; offset < length;) {
        const auto* dirent = reinterpret_cast<const struct dirent64*>(readBuffer_.data() + offset);
        const size_t nameLength = std::strlen(dirent->d_name);
        // Offsets are stored rather than pointers, because level.names may move while it grows.
        level.pending.push_back(
            {quint32(level.names.size()), quint16(nameLength), quint8(dirent->d_type)});
        // The closing zero byte is kept because Next() passes the name to fstatat() as a C string.
        level.names.append(dirent->d_name, nameLength + 1);
        position = dirent->d_off;
        offset += dirent->d_reclen;
    }
    // On ext4 the last entry's d_off already tells that the folder is finished, which saves a
    // further call that would return nothing. Elsewhere that empty read is what ends it.
    level.ended = lastEntryIsMarked_ && position == Ext4EndOfFolder;
    return true;
}

void LinuxFolderEnumerator::Close()
{
    Level& top = Top();
    if (depth_ >= 2) {
        Level& parent = levels_[depth_ - 2];
        if (parent.fd < 0 && !parent.ended)
            Reopen(parent, top.fd);
        firstOpenLevel_ = qMin(firstOpenLevel_, depth_ - 2);
    } else {
        firstOpenLevel_ = 0;
    }
    // Closed only now, because Reopen() needs this descriptor to reach the parent through "..".
    if (top.fd >= 0)
        ::close(top.fd);
    top.fd = -1;
    --depth_;
    path_.resize(depth_ == 0 ? 0 : Top().pathLength);
}

void LinuxFolderEnumerator::Reopen(Level& level, int childFd)
{
    // The folder is found again as the parent of the one just read; if it is
    // not the same folder any more (the tree was moved meanwhile), its
    // reading ends, and so does that of every folder above it.
    const int fd = childFd >= 0 ? ::openat(childFd, "..", DirectoryFlags) : -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == level.inode && st.st_dev == device_ &&
        ::lseek(fd, level.resumeAt, SEEK_SET) == level.resumeAt) {
        level.fd = fd;
        return;
    }
    if (fd >= 0)
        ::close(fd);
    // With its batch dropped too, Next() returns false at once. The descriptor stays -1, so when
    // this level is closed, a released parent cannot be reached through it and ends the same way.
    level.ended = true;
    level.pending.clear();
    level.next = 0;
}
