#include "cli/FolderArguments.h"

#include "platform/FileSystem.h"

#include <sys/stat.h>

namespace FolderArguments {

namespace {

// `path` as a dropped folder arrives: absolute, with no "." or ".." steps and
// no doubled or trailing slash, so that the saved list names the same folder
// whatever the current folder of a later run. Works on the bytes, since a
// name need not be UTF-8; ".." is taken by the letters, as a file manager's
// path would be.
QByteArray AbsolutePath(const QByteArray& path)
{
    const QByteArray full =
        path.startsWith('/') ? path : FileSystem::CurrentDirectory() + '/' + path;
    QByteArrayList steps;
    for (const QByteArray& step : full.split('/')) {
        if (step == "..") {
            if (!steps.isEmpty())
                steps.removeLast();
        } else if (!step.isEmpty() && step != ".") {
            steps.append(step);
        }
    }
    return '/' + steps.join('/');
}

} // namespace

QByteArrayList ExistingFolders(const QByteArrayList& paths, FILE* err)
{
    QByteArrayList folders;
    for (const QByteArray& path : paths) {
        if (FileSystem::DirectoryExists(path)) {
            folders.append(AbsolutePath(path));
            continue;
        }
        struct stat st;
        const char* why = ::stat(path.constData(), &st) == 0 ? "not a folder" : "no such folder";
        std::fprintf(err, "bytetally: skipped, %s: %s\n", why, path.constData());
    }
    return folders;
}

} // namespace FolderArguments
