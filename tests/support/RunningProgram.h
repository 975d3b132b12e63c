// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Forms.h"
#include "TempCwd.h"

#include <functional>
#include <memory>
#include <QByteArrayList>
#include <QMap>
#include <QObject>
#include <QStringList>

class WatchList;

// Every size text each row of the watch list has shown, in order.
class SizeLog
{
public:
    explicit SizeLog(const WatchList& watches);

    QMap<int, QByteArrayList> texts;
    // Called on every change, from inside the count pass: a command the user
    // might give at that moment.
    std::function<void(int row, const QByteArray& text)> onChange;

private:
    QObject context_;
};

// The real program with its five windows, started in a fresh temporary
// directory on a settings file of the test's making.
class RunningProgram
{
public:
    RunningProgram();
    ~RunningProgram();

    // Writes the settings file (window 500 x 300 at (40, 30), `interval`,
    // one watch per folder of the directory named), starts the program with
    // the pump running after every entry, and shows the main window.
    void Start(const QStringList& folders, int interval = 60);
    // The same with watch lines of the test's own, each without its line end.
    void StartOnLines(const QByteArrayList& watchLines, int interval = 60);

    // Makes folder `name` in the directory with `files` files of `size` bytes.
    QString Folder(const QString& name, int files = 0, qint64 size = 0) const;
    QByteArray Path(const QString& name) const;
    QByteArray SettingsFile() const;

    // Runs `command` from inside the first walk of the first watch, as a
    // command the user gives while the count pass lets events run.
    void DuringFirstWalk(std::function<void()> command);

    TempCwd cwd;
    std::unique_ptr<Forms> forms;
    std::unique_ptr<SizeLog> log;
};
