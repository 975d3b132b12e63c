// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

// A failed file operation, carrying the system's description of the failure
// (for instance "Permission denied"). Nothing in the program catches it but
// the application's top-level handler, which shows it to the user.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString& description);

    QString description() const { return QString::fromUtf8(what()); }
};
