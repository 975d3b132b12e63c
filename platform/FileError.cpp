// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileError.h"

#include <QDir>

// Stores each failure twice: as UTF-8 bytes for what() and as a QString for description().
FileError::FileError(const QString& description)
    : std::runtime_error(description.toStdString()), description_(description)
{}

// The file name goes into what() alone, never into description_.
FileError::FileError(const QString& fileName, const QString& description)
    : std::runtime_error(
          (QDir::toNativeSeparators(fileName) + QStringLiteral(": ") + description).toStdString()),
      description_(description)
{}
