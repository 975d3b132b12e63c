// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestMain.h"
#include "walk/ExclusionPreview.h"
#include "watchlist/WatchOptions.h"

#include <atomic>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A negative size, the default, makes a folder; zero or more makes a file of that many bytes, with
// its parent folders. A failed check leaves only this helper, but QtTest still marks the test as
// failed.
void Make(const QString& root, const QString& relative, qint64 size = -1)
{
    const QString path = root + '/' + relative;
    if (size < 0) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

// The nasty cases a pattern meets: names at several depths, a folder and a
// file of one name, hidden entries, blanks, a link to a folder.
void BuildTree(const QString& root)
{
    // The pattern "node_modules" takes in both folders of that name: seven folders with left-pad,
    // .bin, x, y and empty, and two files of 300 + 70 bytes.
    Make(root, "node_modules/left-pad/index.js", 300);
    Make(root, "node_modules/.bin");
    Make(root, "src/app.c", 1000);
    Make(root, "src/node_modules/x/y/z.js", 70);
    Make(root, "src/node_modules/empty");
    Make(root, "src/disk image.iso", 4096);
    Make(root, "src/.hidden.iso", 11);
    // The folder build, the file lib/build and the deeper lib/sub/build tell the two forms apart:
    // "build/" gives two folders and 533 bytes in two files, "build" adds the file and gives 554.
    Make(root, "build/out.o", 500);
    Make(root, "lib/build", 21);
    Make(root, "lib/sub/build/a.o", 33);
    Make(root, "top/t", 5);
    Make(root, "deep/top/t", 6);
    Make(root, "docs/a.md", 40);
    Make(root, "docs/b.txt", 41);
    Make(root, "docs/sub/c.md", 42);
    Make(root, "a/b/1", 50);
    Make(root, "a/x/y/b/2", 51);
    Make(root, "a/xb/3", 52);
    Make(root, "cache/4", 60);
    Make(root, "src/cache/5", 61);
    Make(root, "with blank/file name.txt", 80);
    // A walk that followed this link would meet everything in src twice, so "*.iso" would give
    // four files instead of two.
    QVERIFY(QFile::link(root + "/src", root + "/link-to-src"));
}

// What GNU find with -prune leaves out for `expression`: every entry it
// prunes, with all below it on the same volume.
ExclusionPreview::Tally FindReference(const QString& root, const QString& expression)
{
    // The first find lists the topmost match of each branch and does not descend into it, so the
    // second one walks no entry twice. Names travel with a zero byte between them, which keeps
    // "disk image.iso" whole. With -r nothing is run when nothing matched; otherwise the inner
    // find would walk the current folder. Even then awk prints "0 0 0".
    const QString script =
        QStringLiteral("cd \"$1\" && find . -mindepth 1 \\( %1 \\) -prune -print0 |"
                       " xargs -0 -r sh -c 'find \"$@\" -xdev -printf \"%y %s\\n\"' sh |"
                       " awk '$1 == \"d\" { d++ } $1 != \"d\" { f++; b += $2 }"
                       " END { printf \"%d %d %d\", d, f, b }'")
            .arg(expression);
    QProcess shell;
    // The word after the script becomes $0 and the root $1, so the path is passed as an argument
    // and never becomes part of the script's text.
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"), script, QStringLiteral("bash"), root});
    ExclusionPreview::Tally tally;
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
        return tally;
    const QList<QByteArray> numbers = shell.readAllStandardOutput().split(' ');
    if (numbers.size() != 3)
        return tally;
    // Set only once all three numbers are there, so the caller can tell a reference that worked
    // from one that did not.
    tally.opened = true;
    tally.folders = numbers[0].toLongLong();
    tally.files = numbers[1].toLongLong();
    tally.bytes = numbers[2].toLongLong();
    return tally;
}

} // namespace

// Each test makes its own temporary folder and shares nothing with the others, so they can run
// alone or in any order.
class TestExclusionPreview : public QObject
{
    Q_OBJECT

private slots:
    void asFindPrunes_data();
    void asFindPrunes();
    void hardLinkBytesOnce();
    void missingFolder();
    void stoppedWalkGivesNothing();
    void walkOnItsOwnThread();
};

// The second column is put into a shell script, so globs and blanks carry their own quotes there.
void TestExclusionPreview::asFindPrunes_data()
{
    QTest::addColumn<QByteArrayList>("patterns");
    QTest::addColumn<QString>("find");
    QTest::newRow("name at any depth") << QByteArrayList{"node_modules"} << "-name node_modules";
    QTest::newRow("glob") << QByteArrayList{"*.iso"} << "-name '*.iso'";
    // Matches a.md and c.md at their different depths, 40 + 42 bytes.
    QTest::newRow("question mark") << QByteArrayList{"?.md"} << "-name '?.md'";
    QTest::newRow("folders only") << QByteArrayList{"build/"} << "-type d -name build";
    QTest::newRow("files and folders") << QByteArrayList{"build"} << "-name build";
    QTest::newRow("anchored") << QByteArrayList{"/top"} << "-path ./top";
    // A star in find's -path also crosses slashes, so the second condition takes docs/sub/c.md out
    // again. Only docs/a.md remains, 40 bytes.
    QTest::newRow("slash inside anchors")
        << QByteArrayList{"docs/*.md"} << "-path './docs/*.md' ! -path './docs/*/*'";
    QTest::newRow("any depth before") << QByteArrayList{"**/cache"} << "-name cache";
    // Takes in a/b and a/x/y/b, 50 + 51 bytes, but not a/xb, whose name merely ends in b.
    QTest::newRow("any depth between")
        << QByteArrayList{"a/**/b"} << "-path ./a/b -o -path './a/*/b'";
    QTest::newRow("everything below") << QByteArrayList{"src/**"} << "-path './src/*'";
    // The empty pattern has no counterpart in the expression: it must add nothing.
    QTest::newRow("several") << QByteArrayList{"node_modules", "*.iso", "/top", ""}
                             << "-name node_modules -o -name '*.iso' -o -path ./top";
    QTest::newRow("blank in a name") << QByteArrayList{"with blank"} << "-name 'with blank'";
    // The script's parentheses cannot be empty, so an expression that is never true stands for no
    // pattern.
    QTest::newRow("no pattern") << QByteArrayList{} << "-false";
    QTest::newRow("nothing matches") << QByteArrayList{"nowhere"} << "-name nowhere";
}

void TestExclusionPreview::asFindPrunes()
{
    QFETCH(QByteArrayList, patterns);
    QFETCH(QString, find);
    QTemporaryDir dir;
    BuildTree(dir.path());
    const ExclusionPreview::Tally expected = FindReference(dir.path(), find);
    // Makes sure the reference itself worked before anything is compared with it.
    QVERIFY(expected.opened);
    const std::atomic<bool> stop = false;
    const std::optional<ExclusionPreview::Tally> tally = ExclusionPreview::Count(
        QFile::encodeName(dir.path()), WatchOptions::RulesOf(patterns), stop);
    // An empty result is what a stopped walk gives, so this comes before any access to the tally.
    QVERIFY(tally);
    QVERIFY(tally->opened);
    QVERIFY(!tally->partial);
    QCOMPARE(tally->folders, expected.folders);
    QCOMPARE(tally->files, expected.files);
    QCOMPARE(tally->bytes, expected.bytes);
}

// Both names count as files, but the 1000 bytes they share count once. The expected numbers are
// written out because FindReference adds the size for every name and would give 2000.
void TestExclusionPreview::hardLinkBytesOnce()
{
    QTemporaryDir dir;
    Make(dir.path(), "big/a", 1000);
    QVERIFY(::link(QFile::encodeName(dir.path() + "/big/a").constData(),
                   QFile::encodeName(dir.path() + "/big/b").constData()) == 0);
    const std::atomic<bool> stop = false;
    const auto tally = ExclusionPreview::Count(QFile::encodeName(dir.path()),
                                               WatchOptions::RulesOf({"big"}), stop);
    QVERIFY(tally);
    QCOMPARE(tally->folders, 1);
    QCOMPARE(tally->files, 2);
    QCOMPARE(tally->bytes, 1000);
}

// A folder that is not there still yields a tally, marked as not opened, unlike the empty result
// of a stopped walk.
void TestExclusionPreview::missingFolder()
{
    QTemporaryDir dir;
    const std::atomic<bool> stop = false;
    const auto tally = ExclusionPreview::Count(QFile::encodeName(dir.path() + "/none"),
                                               WatchOptions::RulesOf({"x"}), stop);
    QVERIFY(tally);
    QVERIFY(!tally->opened);
}

void TestExclusionPreview::stoppedWalkGivesNothing()
{
    QTemporaryDir dir;
    BuildTree(dir.path());
    // Raised before the walk begins. The tree exists and has matches, so the empty result comes
    // from the flag.
    const std::atomic<bool> stop = true;
    QVERIFY(!ExclusionPreview::Count(QFile::encodeName(dir.path()),
                                     WatchOptions::RulesOf({"*.iso"}), stop));
}

void TestExclusionPreview::walkOnItsOwnThread()
{
    QTemporaryDir dir;
    BuildTree(dir.path());
    // These are written in the callback on another thread and read here, hence atomic. They are
    // declared outside the block below so that they outlive the preview whose callbacks refer to
    // them.
    std::atomic<int> calls = 0;
    std::atomic<qint64> files = -1;
    std::atomic<bool> onOtherThread = false;
    const std::thread::id caller = std::this_thread::get_id();
    {
        ExclusionPreview preview;
        preview.Start(QFile::encodeName(dir.path()), WatchOptions::RulesOf({"*.iso"}),
                      [&](const ExclusionPreview::Tally& tally) {
                          onOtherThread = std::this_thread::get_id() != caller;
                          files = tally.files;
                          // Raised last: the test waits for this counter, so the other values are
                          // already stored when it sees the change.
                          ++calls;
                      });
        // The second start waits for the first result, so both callbacks run and the counter
        // reaches exactly 2.
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 60000);
        // A second start replaces the first.
        preview.Start(QFile::encodeName(dir.path()), WatchOptions::RulesOf({"node_modules"}),
                      [&](const ExclusionPreview::Tally& tally) {
                          files = tally.files;
                          ++calls;
                      });
        QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 2, 60000);
    }
    QVERIFY(onOtherThread);
    // The value from the second start: index.js and z.js below the two node_modules folders.
    QCOMPARE(files.load(), 2);
}

BYTETALLY_TEST_MAIN(TestExclusionPreview)
#include "tst_ExclusionPreview.moc"
