// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HistoryCommands.h"

#include "cli/CommandLine.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "platform/FileError.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlQuery>

namespace {

// SQLite's files beside a database: the write-ahead log, its index, and a
// rollback journal left by a crash. Each belongs with the database file.
const char* const SideSuffixes[] = {"-wal", "-shm", "-journal"};

constexpr int BusyTimeoutMs = 1000;

void Say(FILE* err, const QString& text)
{
    std::fputs(("bytetally: " + text + QLatin1Char('\n')).toLocal8Bit().constData(), err);
}

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Renames the database `from`, with its side files, to `to`. QFile::rename
// never replaces an existing file, so nothing at `to` is lost.
bool MoveDatabase(const QString& from, const QString& to, FILE* err)
{
    QFile file(from);
    if (!file.rename(to)) {
        Say(err, QStringLiteral("cannot rename %1 to %2: %3")
                     .arg(Shown(from), Shown(to), file.errorString()));
        return false;
    }
    for (const char* suffix : SideSuffixes) {
        const QString side = from + QLatin1String(suffix);
        if (!QFile::exists(side))
            continue;
        QFile sideFile(side);
        if (!sideFile.rename(to + QLatin1String(suffix))) {
            Say(err,
                QStringLiteral("cannot rename %1: %2").arg(Shown(side), sideFile.errorString()));
            return false;
        }
    }
    return true;
}

// Leaves WAL mode, which copies the log into the file and removes it, so
// that the history is one file that can be moved. False when it cannot, in
// particular when another connection has the file open: its log is in use
// and must not be split from the file. A file that is not a history (or not
// a database) is not written to here: it is only moved, with whatever lies
// beside it.
bool SettleIntoOneFile(const QString& path, FILE* err)
{
    HistoryDatabase db(path, HistoryDatabase::NewConnectionName("off"));
    if (db.Open(false, false, BusyTimeoutMs)) {
        QSqlQuery query(db.Database());
        if (query.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) && query.next() &&
            query.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
            return true;
        db.Fail(query.lastError());
    } else if (db.LastFault() != HistoryDatabase::Fault::Locked) {
        return true;
    }
    if (db.LastFault() == HistoryDatabase::Fault::Locked)
        Say(err, QStringLiteral("the history %1 is in use by another program (a Bytetally window "
                                "on the same list?); it stays on.")
                     .arg(Shown(path)));
    else
        Say(err, QStringLiteral("cannot switch the history off: %1").arg(db.ErrorText()));
    return false;
}

// The CSV into `csvFile`, which is replaced only once the whole file is
// written. Empty, or what went wrong.
QString WriteToFile(const HistoryStore& store, const QString& csvFile)
{
    QSaveFile file(csvFile);
    QString fault;
    // Unbuffered, as the History window writes it: through a buffer Qt 6.4
    // loses a short write and commits a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fault = file.errorString();
    else if (!store.ExportCsv(file))
        fault = !store.ErrorText().isEmpty() ? store.ErrorText() : file.errorString();
    else if (!file.commit())
        fault = file.errorString();
    if (!fault.isEmpty())
        file.cancelWriting();
    return fault;
}

// The CSV onto `out`, after whatever was written to it before.
QString WriteToStream(const HistoryStore& store, FILE* out)
{
    std::fflush(out);
    QFile file;
    if (!file.open(fileno(out), QIODevice::WriteOnly | QIODevice::Unbuffered,
                   QFileDevice::DontCloseHandle))
        return file.errorString();
    if (!store.ExportCsv(file))
        return !store.ErrorText().isEmpty() ? store.ErrorText() : file.errorString();
    return {};
}

} // namespace

namespace HistoryCommands {

QString OffPath(const QString& settingsFile)
{
    return HistoryStore::PathBeside(settingsFile) + QStringLiteral(".off");
}

bool Switch(const SettingsFile& settings, bool on, FILE* err)
{
    const QString& settingsFile = settings.FileName();
    const QString live = HistoryStore::PathBeside(settingsFile);
    const QString off = OffPath(settingsFile);
    if (on) {
        if (QFile::exists(live))
            return true;
        if (QFile::exists(off))
            return MoveDatabase(off, live, err);
        try {
            settings.PrepareFolder();
        } catch (const FileError& error) {
            Say(err, QStringLiteral("cannot make the folder of %1: %2")
                         .arg(Shown(settingsFile), error.description()));
            return false;
        }
        HistoryStore store(live);
        if (store.Start())
            return true;
        Say(err, QStringLiteral("cannot start the history: %1").arg(store.ErrorText()));
        return false;
    }
    if (!QFile::exists(live))
        return true;
    if (QFile::exists(off)) {
        Say(err, QStringLiteral("cannot switch the history off: %1 is already there; move it "
                                "away first.")
                     .arg(Shown(off)));
        return false;
    }
    return SettleIntoOneFile(live, err) && MoveDatabase(live, off, err);
}

int Export(const QString& settingsFile, const QString& csvFile, FILE* out, FILE* err)
{
    const HistoryStore store(HistoryStore::PathBeside(settingsFile));
    if (!store.Keeping()) {
        if (QFile::exists(OffPath(settingsFile)))
            Say(err, QStringLiteral("the history beside %1 is switched off; --history on brings "
                                    "it back.")
                         .arg(Shown(settingsFile)));
        else
            Say(err, QStringLiteral("no history is kept beside %1; --history on starts one.")
                         .arg(Shown(settingsFile)));
        return CommandLine::ExitIncomplete;
    }
    const bool toOutput = csvFile == QLatin1String(StandardOutputName);
    const QString fault = toOutput ? WriteToStream(store, out) : WriteToFile(store, csvFile);
    if (fault.isEmpty())
        return CommandLine::ExitOk;
    Say(err, QStringLiteral("the history could not be written to %1: %2")
                 .arg(toOutput ? QStringLiteral("standard output") : Shown(csvFile), fault));
    return CommandLine::ExitIncomplete;
}

} // namespace HistoryCommands
