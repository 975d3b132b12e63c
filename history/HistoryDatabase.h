// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// One connection to a history file, usable on the thread that made it. It
// opens only a file that is there (the URI's mode=rw forbids SQLite to create
// one), unless asked to create it, and it refuses any file that is not a
// Bytetally history: nothing is ever written to another program's database
// or to bytes that are not a database at all.
class HistoryDatabase
{
public:
    enum class Fault
    {
        None,
        Missing,
        Locked,
        ReadOnly,
        NotADatabase,
        Foreign,
        Newer,
        Full,
        WriteFailed,
        CannotOpen,
        Deleted,
    };

    // `connectionName` must be unique in the process.
    HistoryDatabase(const QString& filePath, const QString& connectionName);
    ~HistoryDatabase();

    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens the file and checks that it is a history; an empty database
    // (a file of no bytes, say) gets the tables. With `create`, a missing
    // file is created. `forWriting` turns on WAL mode if the file is not in
    // it yet. False, with Fault() and ErrorText() set, when it cannot.
    bool Open(bool create, bool forWriting, int busyTimeoutMs);
    void Close();
    bool IsOpen() const;
    // Opened for reading a database that has no tables yet: it has no rows.
    bool Empty() const { return empty_; }

    // A connection name no other connection of the process has.
    static QString NewConnectionName(const char* role);

    QSqlDatabase Database() const;

    // Records `error` from a statement on this connection as the fault.
    // Always false, so that callers can return it.
    bool Fail(const QSqlError& error);
    // A fault found outside SQLite (the file deleted, say).
    void SetFault(Fault fault, const QString& detail = {});

    Fault LastFault() const { return fault_; }
    // What is wrong, in words naming the file; empty when nothing is.
    QString ErrorText() const;

    // The words for `fault` about the file `filePath`.
    static QString TextFor(Fault fault, const QString& filePath, const QString& detail);

    static constexpr int ApplicationId = 0x42547479; // "BTty"
    static constexpr int SchemaVersion = 1;

private:
    bool CheckOrCreateSchema(bool forWriting);

    QString filePath_;
    QString connectionName_;
    Fault fault_ = Fault::None;
    QString detail_;
    bool open_ = false;
    bool registered_ = false;
    bool empty_ = false;
};
