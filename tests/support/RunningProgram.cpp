// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunningProgram.h"

#include "core/ProgramState.h"
#include "counting/CountEngine.h"
#include "platform/Timer.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QDir>
#include <QFile>
#include <QtTest>

SizeLog::SizeLog(const WatchList& watches)
{
    QObject::connect(
        &watches, &WatchList::dataChanged, &context_,
        [this, &watches](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            if (from.column() > WatchList::SizeColumn || to.column() < WatchList::SizeColumn)
                return;
            // What a count found beside the text changes on its own.
            if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole))
                return;
            for (int row = from.row() + 1; row <= to.row() + 1; ++row) {
                const QByteArray text = watches.Row(row).SizeText;
                texts[row].append(text);
                if (onChange)
                    onChange(row, text);
            }
        });
}

RunningProgram::RunningProgram()
{
    State = ProgramState{};
}

RunningProgram::~RunningProgram()
{
    log.reset();
    forms.reset();
}

QString RunningProgram::Folder(const QString& name, int files, qint64 size) const
{
    QDir(cwd.path()).mkpath(name);
    for (int i = 0; i < files; ++i) {
        QFile file(cwd.path() + '/' + name + "/file" + QString::number(i));
        file.open(QIODevice::WriteOnly);
        file.resize(size);
    }
    return name;
}

QByteArray RunningProgram::Path(const QString& name) const
{
    return QFile::encodeName(cwd.path() + '/' + name);
}

QByteArray RunningProgram::SettingsFile() const
{
    return cwd.read(QStringLiteral("Bytetall.ini"));
}

void RunningProgram::DuringFirstWalk(std::function<void()> command)
{
    log->onChange = [this, command = std::move(command)](int row, const QByteArray& text) {
        if (row != 1 || !text.startsWith('('))
            return;
        // Clearing the hook destroys this very lambda: keep the command first.
        auto once = command;
        log->onChange = nullptr;
        QTimer::singleShot(0, Form1, std::move(once));
    };
}

void RunningProgram::Start(const QStringList& folders, int interval)
{
    QByteArrayList lines;
    for (const QString& folder : folders)
        lines.append("\"" + Path(folder) + "\",\"" + folder.toUtf8() + "\",\"\"");
    StartOnLines(lines, interval);
}

void RunningProgram::StartOnLines(const QByteArrayList& watchLines, int interval)
{
    QByteArray settings = "30\r\n40\r\n500\r\n300\r\n250\r\n" + QByteArray::number(interval) +
                          "\r\n0\r\n0\r\n0\r\n0\r\n";
    for (const QByteArray& line : watchLines)
        settings += line + "\r\n";
    cwd.write(QStringLiteral("Bytetall.ini"), settings);

    forms = std::make_unique<Forms>();
    // Events run after every entry, so the tests' commands reach the walk
    // on its first entry.
    Form1->Engine().Pump().setSliceMs(0);
    log = std::make_unique<SizeLog>(Form1->Watches());
    // No count while the window comes up: the first pass must find the
    // test's own hooks in place, which it sets once this returns.
    Form1->Timer1->setEnabled(false);
    Form1->show();
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->Timer1->setEnabled(true);
}
