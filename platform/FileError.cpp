#include "platform/FileError.h"

FileError::FileError(const QString& description) : std::runtime_error(description.toStdString()) {}
