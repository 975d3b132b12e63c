// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempCwd.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Remembers the current directory before switching to the temporary one; file access then goes by
// full path, so it does not depend on the current directory.
TempCwd::TempCwd() : previous_(FileSystem::CurrentDirectory())
{
    QVERIFY2(dir_.isValid(), "cannot make a temporary directory");
    QVERIFY(FileSystem::SetCurrentDirectory(encodedPath()));
}

TempCwd::~TempCwd()
{
    // Runs before dir_ is destroyed, so the process has left the directory when it is removed.
    FileSystem::SetCurrentDirectory(previous_);
}

QByteArray TempCwd::encodedPath() const
{
    return QFile::encodeName(dir_.path());
}

void TempCwd::write(const QString& name, const QByteArray& bytes) const
{
    QFile file(QDir(dir_.path()).filePath(name));
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray TempCwd::read(const QString& name) const
{
    QFile file(QDir(dir_.path()).filePath(name));
    // A file that cannot be opened reads like an empty one; exists() tells a missing file apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TempCwd::exists(const QString& name) const
{
    return QFileInfo::exists(QDir(dir_.path()).filePath(name));
}
