// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileError.h"

// Stored as UTF-8, the encoding description() decodes from what() again.
FileError::FileError(const QString& description) : std::runtime_error(description.toStdString()) {}
