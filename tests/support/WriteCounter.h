// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Counts how often a file in a directory is written whole: each time a file
// of that name appears there (created, or renamed into place), as a save
// through a temporary file does. Linux inotify.
class WriteCounter
{
public:
    WriteCounter(const QString& directory, const QString& fileName);
    ~WriteCounter();

    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    // Writes seen since the counter was made.
    int count();

private:
    int fd_ = -1;
    QByteArray fileName_;
    int count_ = 0;
};
