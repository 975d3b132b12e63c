// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSaver.h"

#include "platform/FileError.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t ModeBits = 07777;
constexpr mode_t ReadByAll = 0444;
constexpr mode_t ReadableByAllMode = 0644;

FileError SystemError(const QString& fileName)
{
    return FileError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray Encoded(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

// The status of the file a save replaces, links followed; nothing when there
// is none (or it cannot be looked at, and then the save says why).
std::optional<struct stat> OldFileStatus(const QString& fileName)
{
    struct stat status;
    if (::stat(Encoded(fileName).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status;
}

// True when `fileName` is an existing file whose folder (that of the file a
// link leads to) this process may not add files to, so that no temporary
// file can be made beside it.
bool FolderRefusesNewFiles(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (!file.isFile())
        return false;
    const QByteArray folder = Encoded(QFileInfo(file.canonicalFilePath()).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Gives the open file `fd` the owner and group of `old`; false when the
// system refuses either (only root may give a file away). The group alone is
// still taken where it can be: a user may pass a file to any of his groups.
bool TakeOwnerAndGroup(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    [[maybe_unused]] const int groupOnly = ::fchown(fd, uid_t(-1), old.st_gid);
    return false;
}

// Writes `text` over the old bytes of the file open as `fd` and then cuts
// the file to its length; closes `fd`. Not atomic, but it writes to blocks
// the file already holds before it needs new ones, so a save no longer than
// the old file goes through on a full disk. Every step is checked.
void RewriteInPlace(int fd, const QByteArray& text, const QString& fileName)
{
    try {
        for (qsizetype written = 0; written < text.size();) {
            const ssize_t count =
                ::pwrite(fd, text.constData() + written, size_t(text.size() - written), written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count == 0)
                errno = EIO;
            if (count <= 0)
                throw SystemError(fileName);
            written += count;
        }
        if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0)
            throw SystemError(fileName);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw SystemError(fileName);
}

int OpenInPlace(const QString& fileName)
{
    return ::open(Encoded(fileName).constData(), O_WRONLY | O_CLOEXEC);
}

} // namespace

FileSaver::FileSaver(QString fileName) : fileName_(std::move(fileName)) {}

FileSaver& FileSaver::AllowInPlace()
{
    inPlace_ = true;
    return *this;
}

FileSaver& FileSaver::ReadableByAll()
{
    readableByAll_ = true;
    return *this;
}

void FileSaver::Save(const QByteArray& text) const
{
    // Through a link to the file it leads to, which is replaced and keeps
    // what it has; the link stays a link, also one whose file is missing.
    const QString target = QFile::decodeName(FileSystem::LinkTarget(Encoded(fileName_)));
    const std::optional<struct stat> old = OldFileStatus(target);
    // Unbuffered, so that every write error shows at once: a buffered
    // QSaveFile loses an error that only comes up when its buffer is flushed
    // at commit, and then puts the truncated file in place of the old one.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (!inPlace_ || !FolderRefusesNewFiles(target))
            throw FileError(target, file.errorString());
        const int fd = OpenInPlace(target);
        if (fd < 0)
            throw SystemError(target);
        RewriteInPlace(fd, text, target);
        return;
    }
    if (old) {
        // A rewrite in place keeps what a new file cannot; a file with other
        // names is not, since they would all change with it.
        if (!TakeOwnerAndGroup(file.handle(), *old) && inPlace_ && old->st_nlink == 1) {
            const int fd = OpenInPlace(target);
            if (fd >= 0) {
                file.cancelWriting();
                RewriteInPlace(fd, text, target);
                return;
            }
        }
        // After the owner, which clears the set-user and set-group bits.
        const mode_t mode = (old->st_mode & ModeBits) | (readableByAll_ ? ReadByAll : 0);
        if (::fchmod(file.handle(), mode) != 0)
            throw SystemError(target);
    } else if (readableByAll_ && ::fchmod(file.handle(), ReadableByAllMode) != 0) {
        throw SystemError(target);
    }
    for (qsizetype written = 0; written < text.size();) {
        const qint64 count = file.write(text.constData() + written, text.size() - written);
        if (count <= 0)
            throw FileError(target, file.errorString());
        written += count;
    }
    // The bytes are on the disk before the new file replaces the old one; a
    // late write error (a full disk, say) shows here.
    if (::fsync(file.handle()) != 0)
        throw SystemError(target);
    if (!file.commit())
        throw FileError(target, file.errorString());
}
