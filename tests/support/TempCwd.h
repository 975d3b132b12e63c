// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory made the process's current directory for the
// life of the object; the previous one is put back afterwards.
class TempCwd
{
public:
    TempCwd();
    ~TempCwd();

    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    QString path() const { return dir_.path(); }
    QByteArray encodedPath() const;

    // Writes `bytes` to `name` in the directory.
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;

private:
    QByteArray previous_;
    QTemporaryDir dir_;
};
