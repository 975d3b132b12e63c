// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"
#include "support/PassWithoutWindow.h"
#include "support/ProgramRunner.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "support/WatchedPaths.h"
#include "walk/LinuxFolderEnumerator.h"
#include "watchlist/WatchList.h"

#include <climits>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size column as the window's grid shows it, after one count pass.
QString GridText(const QByteArray& path)
{
    // Counts in this process with the real Linux folder enumerator but no window. The watch must
    // be added before the pass, which is what gives it a size to show.
    PassWithoutWindow pass(std::make_unique<LinuxFolderEnumerator>());
    pass.Watch(QFile::decodeName(path));
    pass.scheduler.CountPass();
    const WatchList& watches = pass.window.watches;
    // Model rows start at 0, so this is the one watch added above. Without a role, data() gives
    // the displayed text.
    return watches.data(watches.index(0, WatchList::SizeColumn)).toString();
}

// --count of `path` by the real program, with no display.
ProgramRunner::Result Count(const QByteArray& path, bool json)
{
    ProgramRunner runner(QStringLiteral(BYTETALLY_PROGRAM));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    runner.setEnvironment(environment);
    QStringList arguments{QStringLiteral("--count"), QFile::decodeName(path)};
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    // The limit is in milliseconds, so one minute.
    return runner.Run(arguments, 60000);
}

} // namespace

// The window's grid and --count say the same of each watch: one table of
// cases, each counted both ways.
class TestCountAgreement : public QObject
{
    Q_OBJECT

private slots:
    void windowAndCommandLineAgree_data();
    void windowAndCommandLineAgree();
};

void TestCountAgreement::windowAndCommandLineAgree_data()
{
    // Each row names a kind of path for WatchedPaths::Make() and the four things that must agree
    // about it: the grid's text, the JSON status with its bytes, the table's text and the exit
    // status.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("jsonStatus");
    // The table's size column; empty for a counted watch, whose readable
    // size is checked against its bytes.
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("missing") << "missing"
                             << "Not found!"
                             << "not_found"
                             << "Not found!" << qint64(0) << 1;
    // Agreement does not mean equal words: for a file, and for a name that is too long, the grid
    // says "Not found!" while --count gives the exact reason.
    QTest::newRow("a file") << "a file"
                            << "Not found!"
                            << "not_a_folder"
                            << "Not a folder!" << qint64(0) << 1;
    QTest::newRow("a name too long") << "a name too long"
                                     << "Not found!"
                                     << "name_too_long"
                                     << "Name too long!" << qint64(0) << 1;
    QTest::newRow("no access") << "no access"
                               << "No access!"
                               << "no_access"
                               << "No access!" << qint64(0) << 1;
    QTest::newRow("a counted tree") << "a counted tree"
                                    << "110"
                                    << "ok"
                                    << "" << qint64(110) << 0;
    // A tree that could be read only in part still has the status "ok" and the 100 bytes that were
    // reached, but the exit status is 1, so a script can tell it from a full count.
    QTest::newRow("read in part") << "read in part"
                                  << "100"
                                  << "ok"
                                  << "" << qint64(100) << 1;
}

// Made and counted as an unprivileged user, so that permission bits hold.
void TestCountAgreement::windowAndCommandLineAgree()
{
    QFETCH(QString, kind);
    QFETCH(QString, grid);
    QFETCH(QString, jsonStatus);
    QFETCH(QString, table);
    QFETCH(qint64, bytes);
    QFETCH(int, exitStatus);
    QTemporaryDir dir;
    // Read, write and search permission for everybody. A temporary folder is private to its owner,
    // and the unprivileged user has to create the paths inside it.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = QFile::encodeName(dir.path());

    // The body reports trouble as text because the QtTest macros return without a value and cannot
    // be used in a function that returns a QString. An empty text means success.
    const QString failure = RunUnprivileged([&]() -> QString {
        const QByteArray path = WatchedPaths::Make(kind, root);
        if (path.startsWith('!'))
            return QString::fromUtf8(path.mid(1));
        // Set up only once the path exists, and run on every way out from here, including the
        // early return in the loop below.
        const auto reopen = qScopeGuard([&] { WatchedPaths::Reopen(root); });
        // Differences are collected, not returned one by one, so a failing row shows at once which
        // of the outputs disagree.
        QStringList wrong;
        if (const QString shown = GridText(path); shown != grid)
            wrong << QStringLiteral("the grid shows ") + shown;

        const ProgramRunner::Result json = Count(path, true);
        const ProgramRunner::Result text = Count(path, false);
        // A run that failed ends the check, since its output means nothing. A wrong exit status is
        // only noted, and the comparisons go on.
        for (const ProgramRunner::Result* result : {&json, &text}) {
            if (!result->failure.isEmpty())
                return result->failure;
            if (result->status != exitStatus)
                wrong << QStringLiteral("exit status %1").arg(result->status);
        }
        // Output that is not valid JSON gives an empty object, whose missing status reads as an
        // empty text and so differs from every row's status.
        const QJsonObject object = QJsonDocument::fromJson(json.out).object();
        if (object.value(QLatin1String("status")).toString() != jsonStatus ||
            object.value(QLatin1String("bytes")).toInteger() != bytes)
            wrong << QStringLiteral("JSON: ") + QString::fromUtf8(json.out);

        const QString size = table.isEmpty() ? SizeToolTip::Readable(bytes, QLocale::c()) : table;
        // The second line of the table, the one after its heading. value() gives an empty text
        // when there is no such line, which then fails the check below.
        const QString line = QString::fromUtf8(text.out).split(QLatin1Char('\n')).value(1);
        // A counted watch must show its exact bytes just before the path, as in "110", two blanks,
        // then the path. For the others this is empty and only the blanks and the path are
        // required.
        const QString exact = table.isEmpty() ? QString::number(bytes) : QString();
        // The two blanks on both sides tie the size to a whole column, so a longer entry that
        // merely contains it does not match.
        if (!line.contains(QStringLiteral("  ") + size + QStringLiteral("  ")) ||
            !line.contains(exact + QStringLiteral("  ") + QFile::decodeName(path)))
            wrong << QStringLiteral("table: ") + line;
        return wrong.join(QStringLiteral("; "));
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

BYTETALLY_TEST_MAIN(TestCountAgreement)
#include "tst_CountAgreement.moc"
