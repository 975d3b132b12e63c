// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteCounter.h"

#include <QFile>
#include <sys/inotify.h>
#include <unistd.h>

// Lets inotify queue the directory's events from construction on, and count() drains that queue
// without blocking, adding matches to a running total that is never reset.
WriteCounter::WriteCounter(const QString& directory, const QString& fileName)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), fileName_(QFile::encodeName(fileName))
{
    inotify_add_watch(fd_, QFile::encodeName(directory).constData(), IN_CREATE | IN_MOVED_TO);
}

WriteCounter::~WriteCounter()
{
    close(fd_);
}

int WriteCounter::count()
{
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && fileName_ == event->name)
                ++count_;
            // Records vary in length: event->len bytes of name, padding included, follow the fixed
            // part.
            at += sizeof(inotify_event) + event->len;
        }
    }
    return count_;
}
