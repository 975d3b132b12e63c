// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// A failed file operation, carrying the system's description of the failure
// (for instance "Permission denied") and the file it concerns. Nothing in the
// program catches it but the application's top-level handler, which shows
// it to the user, and the commands without a window, which say it in their
// own words.
class FileError : public std::runtime_error
{
public:
    // A failure that concerns no one file, or names its files itself.
    explicit FileError(const QString& description);
    // What the user is shown is "file: description".
    FileError(const QString& fileName, const QString& description);

    // The system's description alone.
    QString description() const { return description_; }

private:
    QString description_;
};
