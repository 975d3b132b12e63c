// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whole: to a temporary file beside it, on the disk before it
// is renamed over the old one, so that a failed save leaves the old file
// as it was. The new file keeps the owner, group and mode of the file it
// replaces (of the file a link leads to), so that a save by root, or by
// anyone allowed to write another user's file, leaves it its owner's; a new
// file gets the saver's owner and the mode the umask gives. A name that is a
// symbolic link stays one: the file it leads to is written, and made when it
// is missing. Failures throw FileError with the system's description, naming
// the file written.
class FileSaver
{
public:
    explicit FileSaver(QString fileName);

    // The file may also be rewritten in place, every write checked but not
    // atomic: where its folder takes no new file, and where a new file could
    // not have the old one's owner and group (the saver is not root) while
    // the old file itself may be written and has no other name that a
    // rewrite would change too.
    FileSaver& AllowInPlace();

    // Readable by all whatever the umask: a new file gets mode 0644, an old
    // mode gains read access for all.
    FileSaver& ReadableByAll();

    void Save(const QByteArray& text) const;

private:
    QString fileName_;
    bool inPlace_ = false;
    bool readableByAll_ = false;
};
