// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PrometheusText.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// State keeps its default, which the tests expect to read as counted: bytetally_folder_up is 1 for
// these results.
CountResult Counted(const QByteArray& path, const QByteArray& description, qint64 total,
                    quint64 entries, quint32 unreadable, qint64 durationMs, qint64 allocated)
{
    CountResult result;
    result.Count.FolderPath = path;
    result.Count.Description = description;
    result.Count.Total = total;
    result.Count.Entries = entries;
    result.Count.UnreadableFolders = unreadable;
    result.Count.DurationMs = durationMs;
    result.Count.Allocated = allocated;
    return result;
}

// The figures keep their defaults, as the text is expected to have no sample for them, just
// bytetally_folder_up with 0.
CountResult NotCounted(const QByteArray& path, const QByteArray& description,
                       WatchCounter::Status state)
{
    CountResult result;
    result.State = state;
    result.Count.FolderPath = path;
    result.Count.Description = description;
    return result;
}

// A fixed end of the count, in milliseconds, so that the expected text can be written out. The 250
// at its end shows that fractions survive: it is written as 1797422400.250 seconds.
const QDateTime Finished = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1797422400250), Qt::UTC);

// The lines of `text` that start with `prefix`.
QByteArrayList LinesStarting(const QByteArray& text, const QByteArray& prefix)
{
    // Callers end the prefix with "{", which leaves out the HELP and TYPE lines and any metric
    // whose name merely begins the same way.
    QByteArrayList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(prefix))
            lines << line;
    }
    return lines;
}

// promtool's verdict on `text`: empty when it passes, else what it said.
QString PromtoolVerdict(const QByteArray& text)
{
    // A missing promtool yields a message like any other failure, so the tests that compare the
    // verdict with an empty string fail rather than skip.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return QStringLiteral("promtool is not installed (Debian package prometheus)");
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted(30000))
        return QStringLiteral("promtool did not start");
    check.write(text);
    // promtool reads standard input to its end; with the channel left open it would wait for more
    // until the timeout.
    check.closeWriteChannel();
    if (!check.waitForFinished(60000))
        return QStringLiteral("promtool did not finish");
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
        return {};
    return QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
}

// Paths with every kind of byte a label value has to carry.
const QList<QByteArray> HostilePaths = {
    "/srv/a \"quoted\" name",
    "/srv/back\\slash\\\\twice",
    QByteArray("/srv/line\nbreak\r\nand\ttab\x01\x7f"),
    "/srv/latin1-\xe9t\xe9",
    "/srv/cut-\xe2\x82",
    "/srv/overlong-\xc0\xaf-surrogate-\xed\xa0\x80-past-\xf4\x90\x80\x80",
    "/srv/\xe2\x82\xac-\xf0\x9f\x98\x80-\xc3\xbc",
    "/srv/all \"\\\n\xff\\xFF",
};

} // namespace

// Checks PrometheusText from two sides. Text() is compared with literal output and with promtool's
// judgement, mostly on labels that are hard to write; Write() is checked for the mode, owner and
// content of the file it leaves, and for what remains when it fails. The functions ending in _data
// supply the rows for the test of the same name.
class TestPrometheusText : public QObject
{
    Q_OBJECT

private slots:
    void exactText_data();
    void exactText();
    void labelEscaping_data();
    void labelEscaping();
    void noDuplicateSeries_data();
    void noDuplicateSeries();
    void promtoolAcceptsHostileLabels();
    void writeReplacesReadableByAll_data();
    void writeReplacesReadableByAll();
    void failedWriteLeavesOldFileWhole_data();
    void failedWriteLeavesOldFileWhole();
};

void TestPrometheusText::exactText_data()
{
    // Passed on as the last argument of Text(), which then adds the node_directory_size_bytes
    // family.
    QTest::addColumn<bool>("compat");
    QTest::newRow("bytetally only") << false;
    QTest::newRow("with node_directory_size_bytes") << true;
}

void TestPrometheusText::exactText()
{
    QFETCH(bool, compat);
    // Two folders counted and two not. The second has unreadable folders and still counts as up,
    // while the last two must appear under bytetally_folder_up and nowhere else.
    const QList<CountResult> results = {
        Counted("/srv/data", "data on /srv", 123456789, 1200, 0, 1500, 126976000),
        Counted("/home/ann", "ann on /home", 4096, 7, 2, 25, 32768),
        NotCounted("/mnt/gone", "gone on /", WatchCounter::Status::NotFound),
        NotCounted("/root", "root on /", WatchCounter::Status::NoAccess),
    };
    // Compared byte for byte, so the order of the families, the order of the samples (that of the
    // results) and the wording of the HELP lines are all fixed here. Durations turn from
    // milliseconds into seconds with three decimals: 1500 gives 1.500 and 25 gives 0.025.
    QByteArray expected =
        "# HELP bytetally_folder_size_bytes Apparent size of the files in the watched folder "
        "(st_size, hard links once), in bytes.\n"
        "# TYPE bytetally_folder_size_bytes gauge\n"
        "bytetally_folder_size_bytes{path=\"/srv/data\",description=\"data on /srv\"} 123456789\n"
        "bytetally_folder_size_bytes{path=\"/home/ann\",description=\"ann on /home\"} 4096\n"
        "# HELP bytetally_folder_allocated_bytes Disk space the watched folder takes (blocks in "
        "use, folders included, hard links once, less what the watch's patterns leave out), in "
        "bytes.\n"
        "# TYPE bytetally_folder_allocated_bytes gauge\n"
        "bytetally_folder_allocated_bytes{path=\"/srv/data\",description=\"data on /srv\"} "
        "126976000\n"
        "bytetally_folder_allocated_bytes{path=\"/home/ann\",description=\"ann on /home\"} 32768\n"
        "# HELP bytetally_folder_entries Files and folders counted under the watched folder.\n"
        "# TYPE bytetally_folder_entries gauge\n"
        "bytetally_folder_entries{path=\"/srv/data\",description=\"data on /srv\"} 1200\n"
        "bytetally_folder_entries{path=\"/home/ann\",description=\"ann on /home\"} 7\n"
        "# HELP bytetally_folder_unreadable_folders Folders in the watched folder that could not "
        "be read; what they hold is not counted.\n"
        "# TYPE bytetally_folder_unreadable_folders gauge\n"
        "bytetally_folder_unreadable_folders{path=\"/srv/data\",description=\"data on /srv\"} 0\n"
        "bytetally_folder_unreadable_folders{path=\"/home/ann\",description=\"ann on /home\"} 2\n"
        "# HELP bytetally_folder_count_seconds How long the count of the watched folder took.\n"
        "# TYPE bytetally_folder_count_seconds gauge\n"
        "bytetally_folder_count_seconds{path=\"/srv/data\",description=\"data on /srv\"} 1.500\n"
        "bytetally_folder_count_seconds{path=\"/home/ann\",description=\"ann on /home\"} 0.025\n"
        "# HELP bytetally_folder_up 1 when the watched folder was counted, 0 when it is missing "
        "or cannot be opened.\n"
        "# TYPE bytetally_folder_up gauge\n"
        "bytetally_folder_up{path=\"/srv/data\",description=\"data on /srv\"} 1\n"
        "bytetally_folder_up{path=\"/home/ann\",description=\"ann on /home\"} 1\n"
        "bytetally_folder_up{path=\"/mnt/gone\",description=\"gone on /\"} 0\n"
        "bytetally_folder_up{path=\"/root\",description=\"root on /\"} 0\n"
        "# HELP bytetally_last_count_timestamp_seconds When the count ended, in seconds since the "
        "epoch.\n"
        "# TYPE bytetally_last_count_timestamp_seconds gauge\n"
        "bytetally_last_count_timestamp_seconds 1797422400.250\n";
    // The extra family comes last and carries the allocated size, not the apparent one: 126976000
    // for /srv/data, where bytetally_folder_size_bytes has 123456789. Its one label is directory,
    // without a description.
    if (compat)
        expected += "# HELP node_directory_size_bytes Disk space the folder takes (blocks in use, "
                    "folders included), as du reports it; with the watch's patterns, as du "
                    "--exclude does.\n"
                    "# TYPE node_directory_size_bytes gauge\n"
                    "node_directory_size_bytes{directory=\"/srv/data\"} 126976000\n"
                    "node_directory_size_bytes{directory=\"/home/ann\"} 32768\n";
    const QByteArray text = PrometheusText::Text(results, Finished, compat);
    QCOMPARE(text, expected);
    QCOMPARE(PromtoolVerdict(text), QString());
}

void TestPrometheusText::labelEscaping_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // What stands between the quotes in the output. The C++ literals double each backslash once
    // more, so "\\\\xFF" here is two backslashes and xFF in the text, which a reader of the format
    // unescapes to \xFF.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("plain") << QByteArray("/srv/data") << QByteArray("/srv/data");
    QTest::newRow("double quote") << QByteArray("/a\"b") << QByteArray("/a\\\"b");
    QTest::newRow("backslash") << QByteArray("/a\\b") << QByteArray("/a\\\\b");
    QTest::newRow("line feed") << QByteArray("/a\nb") << QByteArray("/a\\nb");
    // Just the double quote, the backslash and the line feed have escapes in the format; a tab, a
    // carriage return or the byte 0x01 goes through as it is.
    QTest::newRow("other control characters kept")
        << QByteArray("/a\tb\rc\x01") << QByteArray("/a\tb\rc\x01");
    QTest::newRow("UTF-8 kept") << QByteArray("/\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80")
                                << QByteArray("/\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80");
    // A byte that is not part of valid UTF-8 becomes a backslash, x and two upper-case hex digits,
    // and that backslash is then escaped like any other.
    QTest::newRow("not UTF-8") << QByteArray("/a\xff") << QByteArray("/a\\\\xFF");
    // The start of a three-byte sequence without its last byte: both bytes are written out
    // separately, not replaced by one mark for the pair.
    QTest::newRow("cut sequence") << QByteArray("/a\xe2\x82") << QByteArray("/a\\\\xE2\\\\x82");
    // A slash encoded in two bytes instead of one, which UTF-8 forbids, so neither byte may pass
    // as a character.
    QTest::newRow("overlong") << QByteArray("/\xc0\xaf") << QByteArray("/\\\\xC0\\\\xAF");
    // These bytes would decode to U+D800, a surrogate, which has no valid UTF-8 form.
    QTest::newRow("surrogate") << QByteArray("/\xed\xa0\x80")
                               << QByteArray("/\\\\xED\\\\xA0\\\\x80");
    // These would decode to U+110000, one past the last code point.
    QTest::newRow("past Unicode") << QByteArray("/\xf4\x90\x80\x80")
                                  << QByteArray("/\\\\xF4\\\\x90\\\\x80\\\\x80");
    // The byte 0xE9 and the four characters \xE9 after it come out the same, so the written label
    // cannot always be turned back into the path. noDuplicateSeries covers what follows from that.
    QTest::newRow("all of them") << QByteArray("/\"\\\n\xe9\\xE9")
                                 << QByteArray("/\\\"\\\\\\n\\\\xE9\\\\xE9");
}

void TestPrometheusText::labelEscaping()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    // The same bytes serve as path and description, so one call checks the escaping in all three
    // labels: path, description and directory.
    const QByteArray text =
        PrometheusText::Text({Counted(bytes, bytes, 1, 1, 0, 0, 4096)}, Finished, true);
    // Comparing with a list of one also shows that the sample stayed on a single line; an
    // unescaped line feed would cut it in two.
    QCOMPARE(LinesStarting(text, "bytetally_folder_size_bytes{"),
             QByteArrayList{"bytetally_folder_size_bytes{path=\"" + written + "\",description=\"" +
                            written + "\"} 1"});
    QCOMPARE(LinesStarting(text, "node_directory_size_bytes{"),
             QByteArrayList{"node_directory_size_bytes{directory=\"" + written + "\"} 4096"});
    // The exposition format is UTF-8 throughout, so a single stray byte would spoil the whole
    // text, not just its own sample.
    QVERIFY(QByteArrayView(text).isValidUtf8());
}

void TestPrometheusText::noDuplicateSeries_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("same path") << QByteArray("/srv/data") << QByteArray("/srv/data");
    // The byte 0xFF and the text "\xFF" are written alike.
    QTest::newRow("same label") << QByteArray("/srv/\xff") << QByteArray("/srv/\\xFF");
}

void TestPrometheusText::noDuplicateSeries()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    // Three results share one label and differ in everything else. The first has to win, even over
    // the last, which reports the folder as not found.
    const QList<CountResult> results = {
        Counted(first, "first", 100, 1, 0, 0, 4096),
        Counted("/srv/other", "other", 5, 1, 0, 0, 4096),
        Counted(second, "second", 200, 2, 0, 0, 8192),
        NotCounted(second, "third", WatchCounter::Status::NotFound),
    };
    const QByteArray text = PrometheusText::Text(results, Finished, true);
    for (const char* name : {"bytetally_folder_size_bytes{", "bytetally_folder_allocated_bytes{",
                             "bytetally_folder_entries{", "bytetally_folder_unreadable_folders{",
                             "bytetally_folder_count_seconds{", "bytetally_folder_up{"}) {
        const QByteArrayList lines = LinesStarting(text, name);
        // One line for the shared label and one for /srv/other. Prometheus refuses a scrape that
        // gives the same series twice, and descriptions that differ must not hide the repeated
        // path.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains("description=\"first\""), lines[0].constData());
    }
    const QByteArrayList sizes = LinesStarting(text, "node_directory_size_bytes{");
    QCOMPARE(sizes.size(), 2);
    // The first result's 4096, neither the second's 8192 nor a sum of the two.
    QVERIFY(sizes[0].endsWith(" 4096"));
    // The not-found result must not turn the folder's state to 0 or add a second line for it.
    QCOMPARE(LinesStarting(text, "bytetally_folder_up{")[0].right(2), QByteArray(" 1"));
}

void TestPrometheusText::promtoolAcceptsHostileLabels()
{
    QList<CountResult> results;
    // Each path goes in twice under different descriptions, so promtool also sees whether repeats
    // were dropped when the label needed escaping.
    for (const QByteArray& path : HostilePaths) {
        results << Counted(path, path + " \"described\"\\\n", 10, 1, 0, 5, 4096);
        results << Counted(path, "again", 10, 1, 0, 5, 4096);
    }
    // Folders that were not counted still have a bytetally_folder_up line, so their labels need
    // the same escaping.
    results << NotCounted("/srv/gone\n\xff", "gone", WatchCounter::Status::NotFound);
    results << NotCounted("/srv/closed\"", "closed", WatchCounter::Status::NoAccess);

    // Written to a file and read back, as node_exporter reads it.
    QTemporaryDir dir;
    const QString fileName = dir.path() + QStringLiteral("/bytetally.prom");
    QString error;
    QVERIFY2(PrometheusText::Write(fileName, PrometheusText::Text(results, Finished, true), error),
             qPrintable(error));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QCOMPARE(PromtoolVerdict(text), QString());
    // One line per hostile path, its repeat dropped, plus the two folders not counted: 8 + 2 = 10.
    QCOMPARE(LinesStarting(text, "bytetally_folder_up{").size(), HostilePaths.size() + 2);
}

void TestPrometheusText::writeReplacesReadableByAll_data()
{
    QTest::addColumn<int>("oldMode"); // 0: no old file
    QTest::addColumn<int>("newMode");
    QTest::addColumn<bool>("otherOwner");
    // The modes are octal. A new file gets 0644; an existing one keeps its bits and gains read
    // permission for all, so 0600 becomes 0644 while 0664 and 0755 already have it and stay.
    QTest::newRow("new file") << 0 << 0644 << false;
    QTest::newRow("replacing a private file") << 0600 << 0644 << false;
    QTest::newRow("replacing a file for its group") << 0640 << 0644 << false;
    QTest::newRow("replacing a file its group writes") << 0664 << 0664 << false;
    QTest::newRow("replacing an executable file") << 0755 << 0755 << false;
    QTest::newRow("replacing another user's file") << 0640 << 0644 << true;
}

void TestPrometheusText::writeReplacesReadableByAll()
{
    QFETCH(int, oldMode);
    QFETCH(int, newMode);
    QFETCH(bool, otherOwner);
    // Changing a file's owner takes root, so this row is skipped for ordinary users.
    if (otherOwner && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    // As the exporter's own user, 12345, in group 12346.
    const uid_t owner = otherOwner ? 12345 : ::geteuid();
    const gid_t group = otherOwner ? 12346 : ::getegid();
    QTemporaryDir dir;
    const QString fileName = dir.path() + QStringLiteral("/bytetally.prom");
    if (oldMode != 0) {
        QFile old(fileName);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old\n") == 4);
        old.close();
        // Set with chmod because the mode given at creation would be cut down by the umask.
        QVERIFY(::chmod(QFile::encodeName(fileName).constData(), mode_t(oldMode)) == 0);
        QVERIFY(::chown(QFile::encodeName(fileName).constData(), owner, group) == 0);
    }
    // A private umask, as a user's session may have.
    const mode_t savedMask = ::umask(077);
    QString error;
    const bool written = PrometheusText::Write(fileName, "metric 1\n", error);
    ::umask(savedMask);
    // Checked after the mask is restored: the umask belongs to the whole process, and a failing
    // check returns at once, which would leave 077 in force for the tests that follow.
    QVERIFY2(written, qPrintable(error));

    struct stat st;
    QVERIFY(::stat(QFile::encodeName(fileName).constData(), &st) == 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // setuid, setgid and sticky.
    QCOMPARE(st.st_mode & 07777, mode_t(newMode));
    // A file that root creates belongs to root, so in the last row this holds only if the old
    // owner and group are carried over to the replacement.
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("metric 1\n"));
    // Nothing is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("bytetally.prom")});
}

void TestPrometheusText::failedWriteLeavesOldFileWhole_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder not writable") << QStringLiteral("locked");
    QTest::newRow("folder missing") << QStringLiteral("missing");
}

void TestPrometheusText::failedWriteLeavesOldFileWhole()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    // Qt's permission flags use one hex digit each for owner, user, group and others, so 0x7755 is
    // octal 0755. QTemporaryDir makes its folder private to its owner, and the unprivileged writer
    // has to be able to enter it.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QByteArray locked = QFile::encodeName(dir.path() + QStringLiteral("/locked"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    // The old file itself could be written in place: only an atomic write
    // leaves it alone.
    const QString fileName = dir.path() + QLatin1Char('/') + folder + QStringLiteral("/m.prom");
    const QByteArray old = "# TYPE old gauge\nold 1\n";
    // The "missing" row gets no old file, as its folder is never made; the locked folder exists in
    // both rows but plays no part there.
    if (folder == QLatin1String("locked")) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        QVERIFY(::chmod(QFile::encodeName(fileName).constData(), 0666) == 0);
    }
    // Without write permission on the folder no file can be created or renamed in it, which an
    // atomic replacement needs. The old file must be in place before this.
    QVERIFY(::chmod(locked.constData(), 0555) == 0);
    // Declared after dir and therefore run before dir is destroyed, also when a check returns
    // early. QTemporaryDir could not remove m.prom from a folder that is still locked.
    const auto unlock = qScopeGuard([&] { ::chmod(locked.constData(), 0755); });

    // Root is not held back by permission bits, so the write has to run without privileges to fail
    // at all. The lambda reports through its return value, an empty string meaning that the write
    // failed as expected, and QVERIFY2 judges that outside.
    const QString failure = RunUnprivileged([&]() -> QString {
        QString error;
        if (PrometheusText::Write(fileName, QByteArray(100000, '#') + '\n', error))
            return QStringLiteral("the write succeeded");
        // The message has to contain the full path, so that a user can tell which file could not
        // be written.
        if (!error.contains(fileName))
            return QStringLiteral("the error does not name the file: ") + error;
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (folder == QLatin1String("locked")) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Neither emptied nor partly overwritten: the old content is there to the last byte.
        QCOMPARE(file.readAll(), old);
    }
}

QTEST_GUILESS_MAIN(TestPrometheusText)
#include "tst_PrometheusText.moc"
