// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"
#include "support/FileSizeLimit.h"
#include "support/TempCwd.h"
#include "support/Unprivileged.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {

using Passes = QList<QPair<qint64, qint64>>;

const QString SettingsName = QStringLiteral("Bytetally.ini");

// The clock of these tests: a pass's time is its counts' Finished time.
// Half past midnight, so that the 30-day and one-year boundaries fall inside
// an hour and a day.
constexpr qint64 Now = 1797381000; // 2026-12-16T00:30:00Z
constexpr qint64 Minute = 60;
constexpr qint64 Hour = 3600;
constexpr qint64 Day = 86400;
// A flat 365 days, with no leap days.
constexpr qint64 Year = 365 * Day;

// The other figures follow from the total, so a test can foretell them: 5677 gives 567 entries,
// one unreadable folder because it is odd, and a full count because 3 does not divide it; 1233
// gives 123 entries, one unreadable folder and a count that is not full.
WatchCount Count(const QByteArray& path, qint64 total, qint64 time,
                 const QByteArray& description = "a watch")
{
    WatchCount count;
    count.FolderPath = path;
    count.Description = description;
    count.Total = total;
    count.Entries = static_cast<quint64>(total / 10);
    count.UnreadableFolders = total % 2 == 0 ? 0 : 1;
    count.Full = total % 3 != 0;
    count.Finished = QDateTime::fromSecsSinceEpoch(time, Qt::UTC);
    return count;
}

// Flushes after recording, so that a test can look at the rows and the error text straight after.
void Pass(HistoryStore& store, const QList<WatchCount>& counts)
{
    store.Record(counts);
    store.Flush();
}

QList<qint64> Times(const HistoryStore& store, const QByteArray& path)
{
    QList<qint64> times;
    for (const HistorySample& sample : store.Samples(path, {}, {}))
        times.append(sample.Time.toSecsSinceEpoch());
    return times;
}

// Hidden and system files are listed too, so a journal or other stray file beside the history
// shows up. Sorting by name makes two lists comparable.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A history file made by a store, with one row.
QString MakeHistory(const TempCwd& cwd)
{
    const QString path = HistoryStore::PathBeside(cwd.path() + "/" + SettingsName);
    // The store is destroyed on return, so the caller finds a closed file with one row for "/w",
    // of total 100 at Now. An empty path returned means that the file could not be made.
    HistoryStore store(path);
    if (!store.Start())
        return {};
    Pass(store, {Count("/w", 100, Now)});
    return path;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void noFileIsMadeWhenHistoryIsOff();
    void startMakesTheFile();
    void rowRule_data();
    void rowRule();
    void thinning_data();
    void thinning();
    void thinningAsPassesGo();
    void lockedFileWaitsAndRecovers();
    void readOnly_data();
    void readOnly();
    void notAHistory_data();
    void notAHistory();
    void fullDiskKeepsTheRowsForLater();
    void deletedWhileRunning();
    void bytesSurviveStorageAndExport();
};

void TestHistoryStore::noFileIsMadeWhenHistoryIsOff()
{
    TempCwd cwd;
    cwd.write(SettingsName, "settings");
    {
        HistoryStore store(HistoryStore::PathBeside(cwd.path() + "/" + SettingsName));
        QVERIFY(!store.Keeping());
        // The totals differ, so each pass would be worth a row if the history were on.
        for (int pass = 0; pass < 3; ++pass)
            Pass(store, {Count("/w", 100 + pass, Now + pass * Minute)});
        QVERIFY(store.Samples("/w", {}, {}).isEmpty());
        QVERIFY(store.Watches().isEmpty());
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        QVERIFY(store.ExportCsv(csv));
        QCOMPARE(csv.data(),
                 QByteArray("time,path,description,bytes,entries,unreadable_folders\r\n"));
        QCOMPARE(store.ErrorText(), QString());
        QCOMPARE(FilesIn(cwd.path()), QStringList{SettingsName});
    }
    // Checked again once the store is gone, as closing it must not make a file either.
    QCOMPARE(FilesIn(cwd.path()), QStringList{SettingsName});
}

void TestHistoryStore::startMakesTheFile()
{
    TempCwd cwd;
    const QString path = HistoryStore::PathBeside(cwd.path() + "/" + SettingsName);
    QCOMPARE(path, cwd.path() + "/Bytetall-history.sqlite");
    {
        HistoryStore store(path);
        QSignalSpy recorded(&store, &HistoryStore::recorded);
        QThread* emittedOn = nullptr;
        connect(&store, &HistoryStore::recorded, this,
                [&emittedOn] { emittedOn = QThread::currentThread(); });
        QVERIFY(store.Start());
        QVERIFY(store.Keeping());
        QVERIFY(QFile::exists(path));
        Pass(store, {Count("/w", 100, Now)});
        // wait() looks just for signals that come after it begins, so this one must arrive through
        // the event loop and not inside Pass.
        QVERIFY(recorded.wait(5000));
        QCOMPARE(emittedOn, QThread::currentThread());
    }
    // A later run finds the file and goes on with it.
    HistoryStore again(path);
    // The file alone turns the history on: Start is not called here.
    QVERIFY(again.Keeping());
    Pass(again, {Count("/w", 200, Now + Minute)});
    QCOMPARE(Times(again, "/w"), (QList<qint64>{Now, Now + Minute}));
    QCOMPARE(again.ErrorText(), QString());
}

void TestHistoryStore::rowRule_data()
{
    // Passes of one watch: (seconds after the first, total). A store closed
    // after the first pass and opened again must know the last row.
    QTest::addColumn<Passes>("passes");
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<QList<qint64>>("rows");

    using Rows = QList<qint64>;
    QTest::newRow("three changes")
        << Passes{{0, 100}, {60, 200}, {120, 300}} << false << Rows{0, 60, 120};
    // The last unchanged pass is 3,599 seconds after the row, one short of an hour.
    QTest::newRow("unchanged within the hour")
        << Passes{{0, 100}, {60, 100}, {Hour - 1, 100}} << false << Rows{0};
    // At 3,600 seconds the same total earns a new row, and the hour starts again from there: the
    // pass at 3,660 is just 60 seconds after it.
    QTest::newRow("unchanged for an hour")
        << Passes{{0, 100}, {60, 100}, {Hour, 100}, {Hour + 60, 100}} << false << Rows{0, Hour};
    // A total is compared with the last row and not with earlier ones, so 100 is written again.
    QTest::newRow("back to an earlier total")
        << Passes{{0, 100}, {60, 200}, {120, 100}} << false << Rows{0, 60, 120};
    // The pass at 60 seconds goes to a store that never saw the first one; to leave it out, the
    // store must know the last row from the file.
    QTest::newRow("unchanged after a restart")
        << Passes{{0, 100}, {60, 100}, {120, 101}} << true << Rows{0, 120};
}

void TestHistoryStore::rowRule()
{
    QFETCH(Passes, passes);
    QFETCH(bool, reopen);
    QFETCH(QList<qint64>, rows);

    TempCwd cwd;
    // The row MakeHistory leaves is of another watch, and the passes below start a day after it,
    // so it plays no part in the rule.
    const QString path = MakeHistory(cwd);
    QVERIFY(!path.isEmpty());
    auto store = std::make_unique<HistoryStore>(path);
    for (qsizetype i = 0; i < passes.size(); ++i) {
        Pass(*store, {Count("/watch", passes[i].second, Now + Day + passes[i].first)});
        if (reopen && i == 0)
            store = std::make_unique<HistoryStore>(path);
    }
    QList<qint64> expected;
    for (qint64 row : rows)
        expected.append(Now + Day + row);
    QCOMPARE(Times(*store, "/watch"), expected);
    QCOMPARE(store->ErrorText(), QString());
}

void TestHistoryStore::thinning_data()
{
    // Rows recorded at these ages (seconds before Now), oldest first, each
    // with a new total; then a pass at Now. The ages left afterwards.
    QTest::addColumn<QList<qint64>>("ages");
    QTest::addColumn<QList<qint64>>("kept");

    using Ages = QList<qint64>;
    // These rows fall at 23:40, 23:50 and 00:00, all less than 30 days before Now, so none gives
    // way though two share an hour.
    QTest::newRow("younger than 30 days, all kept")
        << Ages{29 * Day + 50 * Minute, 29 * Day + 40 * Minute, 29 * Day + 30 * Minute}
        << Ages{29 * Day + 50 * Minute, 29 * Day + 40 * Minute, 29 * Day + 30 * Minute};
    // Thirty days before Now is 00:30, so these rows are at 23:10, 23:20 and 23:50 of the evening
    // before; just the last of that clock hour stays.
    QTest::newRow("older than 30 days, the last of the hour")
        << Ages{30 * Day + 80 * Minute, 30 * Day + 70 * Minute, 30 * Day + 40 * Minute}
        << Ages{30 * Day + 40 * Minute};
    // At 22:10, 22:50, 23:10 and 23:50: the last row of each clock hour stays, and not one for
    // every 60 minutes back from the boundary.
    QTest::newRow("older than 30 days, one in each hour")
        << Ages{30 * Day + 140 * Minute, 30 * Day + 100 * Minute, 30 * Day + 80 * Minute,
                30 * Day + 40 * Minute}
        << Ages{30 * Day + 100 * Minute, 30 * Day + 40 * Minute};
    QTest::newRow("exactly 30 days is kept")
        << Ages{30 * Day, 30 * Day - Minute} << Ages{30 * Day, 30 * Day - Minute};
    // The row at 00:29:59 gives way to the one at 00:31, which is itself too young to be thinned
    // but shares its hour.
    QTest::newRow("a second past 30 days, a later row in its hour")
        << Ages{30 * Day + 1, 30 * Day - Minute} << Ages{30 * Day - Minute};
    QTest::newRow("past 30 days, the last of its hour")
        << Ages{30 * Day + 25 * Minute, 30 * Day + 5 * Minute, 30 * Day - 40 * Minute}
        << Ages{30 * Day + 5 * Minute, 30 * Day - 40 * Minute};
    // 200 days back the hourly rule holds but not yet the daily one: of 22:30, 23:30 and 23:40,
    // the first and last stay though they share a day.
    QTest::newRow("under a year, hourly")
        << Ages{200 * Day + 2 * Hour, 200 * Day + Hour, 200 * Day + 50 * Minute}
        << Ages{200 * Day + 2 * Hour, 200 * Day + 50 * Minute};
    // Past a year the span is the day: 14:30, 19:30 and 23:30 of one day leave just 23:30.
    QTest::newRow("older than a year, the last of the day")
        << Ages{Year + 10 * Hour, Year + 5 * Hour, Year + Hour} << Ages{Year + Hour};
    QTest::newRow("older than a year, one in each day")
        << Ages{Year + 30 * Hour, Year + 25 * Hour, Year + 10 * Hour, Year + Hour}
        << Ages{Year + 25 * Hour, Year + Hour};
    // Rows at 00:30 and 02:30 of one day both stay: at exactly a year the daily rule does not hold
    // yet, and their hours differ.
    QTest::newRow("exactly a year is kept")
        << Ages{Year, Year - 2 * Hour} << Ages{Year, Year - 2 * Hour};
    // One second older, the row at 00:29:59 falls under the daily rule and gives way to the one at
    // 02:30 of the same day.
    QTest::newRow("a second past a year, a later row in its day")
        << Ages{Year + 1, Year - 2 * Hour} << Ages{Year - 2 * Hour};
}

void TestHistoryStore::thinning()
{
    QFETCH(QList<qint64>, ages);
    QFETCH(QList<qint64>, kept);

    TempCwd cwd;
    HistoryStore store(HistoryStore::PathBeside(cwd.path() + "/" + SettingsName));
    QVERIFY(store.Start());
    qint64 total = 1000;
    // Each total is one higher than the last, so every pass makes a row, and what is missing
    // afterwards was thinned.
    for (qint64 age : ages)
        Pass(store, {Count("/watch", ++total, Now - age)});
    Pass(store, {Count("/watch", ++total, Now)});

    QList<qint64> expected;
    for (qint64 age : kept)
        expected.append(Now - age);
    expected.append(Now);
    QCOMPARE(Times(store, "/watch"), expected);
    QCOMPARE(store.ErrorText(), QString());
}

void TestHistoryStore::thinningAsPassesGo()
{
    // A watch that changes every ten minutes for 31 days: pass after pass,
    // what crossed 30 days is one row an hour, the last; the rest is whole.
    TempCwd cwd;
    HistoryStore store(HistoryStore::PathBeside(cwd.path() + "/" + SettingsName));
    QVERIFY(store.Start());
    const qint64 start = Now - 31 * Day;
    for (qint64 time = start; time <= Now; time += 10 * Minute)
        Pass(store, {Count("/grows", time - start, time)});

    QList<qint64> expected;
    for (qint64 time = start; time <= Now; time += 10 * Minute) {
        // Now is at half past, so steps of ten minutes fall on whole tens, and the last of each
        // hour is at minute 50.
        const bool last = time % Hour == 50 * Minute;
        // In the hour of the boundary itself, the rows from 00:00 to 00:20 go, since 00:50 is
        // later in that hour, while 00:30 and 00:40 are young enough to stay.
        if (time >= Now - 30 * Day || last)
            expected.append(time);
    }
    QCOMPARE(Times(store, "/grows"), expected);
}

void TestHistoryStore::lockedFileWaitsAndRecovers()
{
    TempCwd cwd;
    const QString path = MakeHistory(cwd);
    QVERIFY(!path.isEmpty());
    auto store = std::make_unique<HistoryStore>(path);
    QSignalSpy errors(store.get(), &HistoryStore::errorChanged);

    // Another program holds the write lock.
    {
        // removeDatabase wants no object of the connection left in use, so the database and the
        // query live in a block that ends before it is called.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));

        Pass(*store, {Count("/w", 200, Now + Minute)});
        QVERIFY2(store->ErrorText().contains("is locked by another program"),
                 qPrintable(store->ErrorText()));
        QVERIFY(store->ErrorText().contains(path));
        QVERIFY(store->Keeping());
        QVERIFY(errors.wait(5000));
        // Reading goes on beside the lock.
        QCOMPARE(Times(*store, "/w"), QList<qint64>{Now});

        Pass(*store, {Count("/w", 300, Now + 2 * Minute)});
        QVERIFY(store->ErrorText().contains("is locked by another program"));

        QVERIFY(lock.exec("COMMIT"));
        lock.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("other program");

    // Free again: the passes that waited are written with the next one.
    Pass(*store, {Count("/w", 400, Now + 3 * Minute)});
    QCOMPARE(store->ErrorText(), QString());
    QCOMPARE(Times(*store, "/w"),
             (QList<qint64>{Now, Now + Minute, Now + 2 * Minute, Now + 3 * Minute}));
    // The clearing of the error is signalled too, and reaches the spy once the event loop runs,
    // which qWaitFor sees to.
    const int before = errors.count();
    QVERIFY(QTest::qWaitFor([&] { return errors.count() > before; }, 5000));

    // The store ends without hanging while the file stays locked.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        // Recorded without a flush, so the destructor meets a pass that cannot be written.
        store->Record({Count("/w", 500, Now + 4 * Minute)});
        store.reset();
        QVERIFY(lock.exec("ROLLBACK"));
        lock.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("other program");
    HistoryStore after(path);
    // The four rows from before are there; the pass recorded under the second lock is not.
    QCOMPARE(Times(after, "/w").size(), 4);
}

void TestHistoryStore::readOnly_data()
{
    QTest::addColumn<int>("filePermissions");
    QTest::addColumn<int>("folderPermissions");
    QTest::addColumn<QString>("words");

    // Each hex digit holds one set of rights, for owner, user, group and others: 4 to read, 2 to
    // write, 1 to execute. 0x4444 lets nobody write, while 0x7777 leaves the folder open.
    QTest::newRow("read-only file") << 0x4444 << 0x7777 << "is read-only";
    // SQLite makes its journal files beside the database, so a folder without the right to write
    // stops a writable file too.
    QTest::newRow("read-only folder") << 0x6666 << 0x5555 << "is read-only";
}

void TestHistoryStore::readOnly()
{
    QFETCH(int, filePermissions);
    QFETCH(int, folderPermissions);
    QFETCH(QString, words);

    TempCwd cwd;
    cwd.write(SettingsName, "settings");
    const QString path = MakeHistory(cwd);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = ReadAll(path);
    const QStringList files = FilesIn(cwd.path());
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(filePermissions)));
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(folderPermissions)));

    // The lambda hands back a text, empty for success, so that the verdict can wait until the
    // folder is writable again.
    const QString failure = RunUnprivileged([&]() -> QString {
        HistoryStore store(path);
        if (!store.Keeping())
            return QStringLiteral("the history is not kept");
        store.Record({Count("/w", 200, Now + Minute)});
        store.Flush();
        const QString text = store.ErrorText();
        if (!text.contains(words) || !text.contains(path))
            return QStringLiteral("error text: ") + text;
        return {};
    });
    // The rights are given back before the checks, so that a failing test does not leave a folder
    // that cannot be emptied.
    QVERIFY(QFile::setPermissions(cwd.path(), QFileDevice::Permissions(0x7700)));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(ReadAll(path), bytes);
    QCOMPARE(FilesIn(cwd.path()), files);
}

void TestHistoryStore::notAHistory_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("words");

    QByteArray noise;
    // The fixed seed gives the same noise on each run. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat after few steps.
    quint32 seed = 12345;
    for (int i = 0; i < 8192; ++i) {
        seed = seed * 1103515245 + 12345;
        noise.append(static_cast<char>(seed >> 16));
    }
    QTest::newRow("text") << QByteArray("Just a note, not a database.\n") << "is not a database";
    QTest::newRow("random bytes") << noise << "is not a database";
    // The length of 16 takes in the literal's closing null, which is the last byte of SQLite's
    // header string.
    QTest::newRow("a database header, then noise")
        << QByteArray("SQLite format 3", 16) + noise << "is not a database";

    // Another program's SQLite database.
    const QString other = QDir::temp().filePath("bytetally-foreign.sqlite");
    QFile::remove(other);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(other);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE notes(text TEXT)"));
        QVERIFY(query.exec("INSERT INTO notes VALUES('keep me')"));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("foreign");
    QTest::newRow("another program's database") << ReadAll(other) << "another program";
    QFile::remove(other);
}

void TestHistoryStore::notAHistory()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, words);

    TempCwd cwd;
    const QString path = HistoryStore::PathBeside(cwd.path() + "/" + SettingsName);
    cwd.write(QFileInfo(path).fileName(), bytes);
    {
        HistoryStore store(path);
        QSignalSpy errors(&store, &HistoryStore::errorChanged);
        // A file at the path is enough for the history to be on; that it is no history shows once
        // a pass is recorded.
        QVERIFY(store.Keeping());
        Pass(store, {Count("/w", 100, Now)});
        Pass(store, {Count("/w", 200, Now + Minute)});
        QVERIFY2(store.ErrorText().contains(words), qPrintable(store.ErrorText()));
        QVERIFY(store.ErrorText().contains(path));
        // The signal may have reached the spy before the wait began, and then wait() finds no new
        // one.
        QVERIFY(errors.wait(5000) || errors.count() > 0);
        QVERIFY(store.Samples("/w", {}, {}).isEmpty());
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        // A file that is no history makes the export fail, unlike a history that is off, which
        // exports its heading alone.
        QVERIFY(!store.ExportCsv(csv));
        QVERIFY(!store.Start());
        QVERIFY(store.ErrorText().contains(words));
    }
    QCOMPARE(ReadAll(path), bytes);
    QCOMPARE(FilesIn(cwd.path()), QStringList{QFileInfo(path).fileName()});
}

void TestHistoryStore::fullDiskKeepsTheRowsForLater()
{
    TempCwd cwd;
    const QString path = MakeHistory(cwd);
    QVERIFY(!path.isEmpty());
    HistoryStore store(path);
    // A pass far larger than what the files may grow by.
    QList<WatchCount> big;
    // The descriptions alone come to 2,000 * 500 = 1,000,000 bytes, against a limit of 262,144.
    for (int i = 0; i < 2000; ++i)
        big.append(
            Count("/many/" + QByteArray::number(i), 1000 + i, Now + Minute, QByteArray(500, 'd')));
    {
        FileSizeLimit limit(256 * 1024);
        Pass(store, big);
        QVERIFY2(store.ErrorText().contains("could not be written") ||
                     store.ErrorText().contains("is full"),
                 qPrintable(store.ErrorText()));
        QVERIFY(store.ErrorText().contains(path));
        // Not even the first row of the failed pass may show: a part of a pass would look like a
        // whole one.
        QVERIFY(Times(store, "/many/0").isEmpty());
    }
    Pass(store, {Count("/w", 200, Now + 2 * Minute)});
    QCOMPARE(store.ErrorText(), QString());
    QCOMPARE(Times(store, "/many/0"), QList<qint64>{Now + Minute});
    QCOMPARE(Times(store, "/many/1999"), QList<qint64>{Now + Minute});
    QCOMPARE(store.Watches().size(), 2001);
}

void TestHistoryStore::deletedWhileRunning()
{
    TempCwd cwd;
    cwd.write(SettingsName, "settings");
    const QString path = MakeHistory(cwd);
    QVERIFY(!path.isEmpty());
    {
        HistoryStore store(path);
        Pass(store, {Count("/w", 200, Now + Minute)});
        QVERIFY(QFile::remove(path));
        Pass(store, {Count("/w", 300, Now + 2 * Minute)});
        QVERIFY2(store.ErrorText().contains("was deleted"), qPrintable(store.ErrorText()));
        QVERIFY(store.ErrorText().contains(path));
        // Unlike a lock or a full disk, a deletion ends the keeping, so the next pass does not
        // bring the file back.
        QVERIFY(!store.Keeping());
        Pass(store, {Count("/w", 400, Now + 3 * Minute)});
        QVERIFY(!QFile::exists(path));
        QVERIFY(store.ErrorText().contains("was deleted"));
        QCOMPARE(FilesIn(cwd.path()), QStringList{SettingsName});

        // Started again, it makes a new file and writes on.
        QVERIFY(store.Start());
        QVERIFY(store.Keeping());
        Pass(store, {Count("/w", 500, Now + 4 * Minute)});
        QCOMPARE(store.ErrorText(), QString());
        // The passes of totals 300 and 400, made while the file was gone, are not written to the
        // new one.
        QCOMPARE(Times(store, "/w"), QList<qint64>{Now + 4 * Minute});
    }
    QVERIFY(QFile::remove(path));
    QCOMPARE(FilesIn(cwd.path()), QStringList{SettingsName});
}

void TestHistoryStore::bytesSurviveStorageAndExport()
{
    TempCwd cwd;
    HistoryStore store(HistoryStore::PathBeside(cwd.path() + "/" + SettingsName));
    QVERIFY(store.Start());
    // 0xE9 at the end of the path is not valid UTF-8, so a detour through decoded text would
    // change it.
    const QByteArray latin1("/data/caf\xe9", 10);
    const QByteArray awkward("/data/a,b \"q\"\r\nz");
    const QByteArray description("caf\xe9, \xff\xfe on /data");
    Pass(store, {Count(latin1, 1233, Now, description), Count(awkward, 10, Now, "plain")});
    // The second path's total is the same a minute later, so it gets no new row, but its new
    // description replaces the old one.
    Pass(store, {Count(latin1, 5677, Now + Minute, description),
                 Count(awkward, 10, Now + Minute, "plain, \"new\"")});

    const QList<HistoryWatch> watches = store.Watches();
    QCOMPARE(watches.size(), 2);
    QCOMPARE(watches[0].FolderPath, latin1);
    QCOMPARE(watches[0].Description, description);
    QCOMPARE(watches[1].FolderPath, awkward);
    QCOMPARE(watches[1].Description, QByteArray("plain, \"new\""));

    // Both ends of the range are included: the two rows lie exactly on them.
    const QList<HistorySample> samples =
        store.Samples(latin1, QDateTime::fromSecsSinceEpoch(Now, Qt::UTC),
                      QDateTime::fromSecsSinceEpoch(Now + Minute, Qt::UTC));
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples[1].Time, QDateTime::fromSecsSinceEpoch(Now + Minute, Qt::UTC));
    QCOMPARE(samples[1].Total, 5677);
    QCOMPARE(samples[1].Entries, 567u);
    QCOMPARE(samples[1].UnreadableFolders, 1u);
    QCOMPARE(samples[1].Full, true);
    QCOMPARE(samples[0].Full, false);
    QCOMPARE(store.Samples(latin1, QDateTime::fromSecsSinceEpoch(Now + 1, Qt::UTC), {}).size(), 1);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    QVERIFY(store.ExportCsv(csv));
    // Fields with a comma, a quote or a line break are put in quotes, with the quotes inside
    // doubled; the Latin-1 path needs none. The row of the first path was recorded as "plain" but
    // carries the watch's newest description.
    const QByteArray expected = "time,path,description,bytes,entries,unreadable_folders\r\n"
                                "2026-12-16T00:30:00Z,\"/data/a,b \"\"q\"\"\r\nz\","
                                "\"plain, \"\"new\"\"\",10,1,0\r\n"
                                "2026-12-16T00:30:00Z,/data/caf\xe9,\"caf\xe9, \xff\xfe on /data\","
                                "1233,123,1\r\n"
                                "2026-12-16T00:31:00Z,/data/caf\xe9,\"caf\xe9, \xff\xfe on /data\","
                                "5677,567,1\r\n";
    QCOMPARE(csv.data(), expected);
}

// Runs without a GUI, but with the core application whose event loop the waits for signals need.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_HistoryStore.moc"
