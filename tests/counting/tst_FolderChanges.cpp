// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "counting/FolderChanges.h"
#include "counting/FolderScan.h"
#include "platform/MessagePump.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"
#include "walk/LinuxFolderEnumerator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Runs the folder comparison on real trees: `Carry` builds a tree from scripted steps, `Count`
// takes its totals, more steps change it, and a second count is compared with the first. `Named`
// and `Kinds` turn the resulting `FolderChanges` into strings, so that a data row can state its
// expectation as plain lists. Two tests go without the pair of counts: one passes no baseline, the
// other compares sets that `MadeSet` puts together in memory. The totals taken first have to be
// passed second to `FolderChanges`, since the newer set comes first.
constexpr qint64 GiB = 1LL << 30;
constexpr qint64 MiB = 1LL << 20;

// Carries out `steps` in `root`, each one of:
//   file PATH SIZE   makes the file (and its folders), or sets its size
//   rm PATH          removes a file
//   mv FROM TO       renames
//   lock PATH        takes every permission off a folder
QString Carry(const QString& root, const QStringList& steps)
{
    // Steps run in order and the first failure ends the list, leaving the earlier ones done. Words
    // are parted by single blanks, so no path here may hold one.
    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        const QString path = root + '/' + words.value(1);
        // Stays false for an unknown word, so a mistyped step is reported and not skipped.
        bool ok = false;
        if (words[0] == QLatin1String("file")) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // ReadWrite creates a missing file but does not truncate an existing one, so the same
            // step makes a file or changes its size. `resize` writes no data, which lets the rows
            // use files of several GiB.
            ok = file.open(QIODevice::ReadWrite) && file.resize(words.value(2).toLongLong());
        } else if (words[0] == QLatin1String("rm")) {
            ok = QFile::remove(path);
        } else if (words[0] == QLatin1String("mv")) {
            ok = QDir().rename(path, root + '/' + words.value(2));
        } else if (words[0] == QLatin1String("lock")) {
            // Mode 0 bars an ordinary user, but not root, so a row with this step has to run
            // unprivileged.
            ok = ::chmod(qPrintable(path), 0) == 0;
        }
        if (!ok)
            return QStringLiteral("cannot carry out ") + step;
    }
    return {};
}

std::shared_ptr<const FolderTotals> Count(const QString& root)
{
    LinuxFolderEnumerator enumerator;
    MessagePump pump(0);
    FolderScan scan(enumerator, pump, [](const QString&) {});
    qint64 total = 0;
    // The path goes in as encoded bytes with a closing slash. The sum in `total` is not needed
    // here; the per-folder totals are fetched from the scan afterwards and outlive it through the
    // shared pointer.
    scan.CountFolder(QFile::encodeName(root) + '/', total);
    return scan.FolderTotalsFound();
}

// The culprits as "+path" for growth, "-path" for shrinking, in their order.
QStringList Named(const FolderChanges& changes)
{
    // The order is kept as `Culprits()` gives it, so comparing the list also checks the ranking.
    QStringList named;
    for (const FolderChanges::Culprit& culprit : changes.Culprits())
        named.append((culprit.direction == FolderChanges::Direction::Growth ? '+' : '-') +
                     QString::fromUtf8(changes.RelativePath(culprit.change)));
    return named;
}

const char* KindName(FolderChanges::Kind kind)
{
    switch (kind) {
    case FolderChanges::Kind::Same:
        return "same";
    case FolderChanges::Kind::Changed:
        return "changed";
    case FolderChanges::Kind::New:
        return "new";
    case FolderChanges::Kind::Gone:
        return "gone";
    }
    // Reached only by a value outside the enumerators. Without a `default`, a compiler that warns
    // about switches can point out an enumerator added later.
    return "?";
}

// Every folder's kind and whether it was read in full, "kind:path" and
// "kind:path:part" for one read in part, for the folders in `paths`.
QStringList Kinds(const FolderChanges& changes, const QStringList& paths)
{
    QStringList kinds;
    for (const QString& path : paths) {
        // Stands if no change has this path, so an absent folder shows up as a differing string
        // and not as a shorter list.
        QString found = QStringLiteral("missing:") + path;
        for (FolderChanges::Index i = 0; i < changes.Changes().size(); ++i) {
            if (QString::fromUtf8(changes.RelativePath(i)) != path)
                continue;
            const FolderChanges::Change& change = changes.Changes()[i];
            found = QString::fromLatin1(KindName(change.kind)) + ':' + path +
                    (change.readInFull ? QString() : QStringLiteral(":part"));
        }
        kinds.append(found);
    }
    return kinds;
}

// Takes the path back out of the expected strings, so a row lists its folders once:
// "changed:u/d:part" gives "u/d", and "same:" gives the empty path, the counted folder itself.
QStringList PathsOf(const QStringList& kinds)
{
    QStringList paths;
    for (const QString& kind : kinds)
        paths.append(kind.section(':', 1, 1));
    return paths;
}

} // namespace

class TestFolderChanges : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees global state
    // left by another.
    void init() { State = ProgramState{}; }

    void culprits_data();
    void culprits();
    void changeOfEveryFolder();
    void withoutABaselineEverythingIsNew();
    void matchedWhereverTheListingPutsThem();
};

void TestFolderChanges::culprits_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("culprits");
    QTest::addColumn<QStringList>("kinds");

    const QString big = QString::number(5 * GiB);
    const QString gib = QString::number(GiB);
    // a and a/b grow by the same 5 GiB as a/b/c, yet only the deepest folder holding all of it is
    // expected.
    QTest::newRow("one deep file names its folder")
        << QStringList{"file a/x 10", "file a/b/c/small 10", "file a/b/c/d/e 10", "file z 100"}
        << QStringList{"file a/b/c/big " + big} << QStringList{"+a/b/c"}
        << QStringList{"changed:a", "changed:a/b/c", "same:a/b/c/d"};
    // Neither sibling accounts for the growth alone, so both are named and p is not. The one extra
    // byte in s2 fixes the order, larger first.
    QTest::newRow("two siblings name both")
        << QStringList{"file p/s1/f 1", "file p/s2/f 1", "file q/f 1000"}
        << QStringList{"file p/s1/big " + gib, "file p/s2/big " + QString::number(GiB + 1)}
        << QStringList{"+p/s2", "+p/s1"} << QStringList{"changed:p", "same:q"};

    QStringList small;
    QStringList grown;
    for (int i = 0; i < 30; ++i) {
        small.append(QStringLiteral("file m/d%1/f 1").arg(i));
        grown.append(QStringLiteral("file m/d%1/f %2").arg(i).arg(10 * MiB));
    }
    small.append(QStringLiteral("file other/f 1"));
    grown.append(QStringLiteral("file other/f %1").arg(100 * MiB));
    // Each of the 30 folders grows by 10 MiB less a byte, about a fortieth of the 400 MiB in all,
    // so none is named alone. Together they put m at some 300 MiB, ahead of the 100 MiB of other.
    QTest::newRow("many small changes name their parent")
        << small << grown << QStringList{"+m", "+other"}
        << QStringList{"changed:m", "changed:m/d7"};

    // p loses 1 GiB and one file in a and gains the same in b, so its net change is nil and it
    // counts as the same. The culprits have to be found below it all the same.
    QTest::newRow("growth and shrinking that cancel in a parent")
        << QStringList{"file p/a/f " + gib, "file p/b/g 1", "file q/f 1"}
        << QStringList{"rm p/a/f", "file p/b/f " + gib} << QStringList{"+p/b", "-p/a"}
        << QStringList{"same:p", "changed:p/a", "changed:p/b"};
    // Folders made before and after it, so that some come after it in the
    // listing whatever the file system's order.
    QTest::newRow("a renamed folder is gone and new")
        << QStringList{"file r/s1/f 1",          "file r/s2/f 2", "file r/old/f " + gib,
                       "file r/old/below/g 100", "file r/keep 1", "file r/s3/f 3",
                       "file r/s4/f 4"}
        << QStringList{"mv r/old r/new"} << QStringList{"+r/new", "-r/old"}
        << QStringList{"new:r/new", "new:r/new/below", "gone:r/old", "gone:r/old/below", "same:r",
                       "same:r/s1", "same:r/s2",       "same:r/s3",  "same:r/s4"};
    // u/d loses 1 GiB and 100 bytes from the count although nothing was deleted. The folder above
    // it is read in part too, as its sum lacks what the lock hides.
    QTest::newRow("a folder made unreadable is named, not what it held")
        << QStringList{"file u/d/inner/f " + gib, "file u/d/g 100", "file u/e/f 1"}
        << QStringList{"lock u/d"} << QStringList{"-u/d"}
        << QStringList{"changed:u/d:part", "gone:u/d/inner", "changed:u:part", "same:u/e"};
    QTest::newRow("nothing changed, no culprit")
        << QStringList{"file a/f 10", "file b/f 20"} << QStringList{} << QStringList{}
        << QStringList{"same:", "same:a", "same:b"};
}

void TestFolderChanges::culprits()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, culprits);
    QFETCH(QStringList, kinds);
    QTemporaryDir dir;
    // A temporary folder is open to its owner alone; without this the unprivileged user could not
    // get to the tree inside. The folder made below needs the same.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QString root = dir.path() + QStringLiteral("/w");
    QVERIFY(QDir().mkdir(root));
    QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions(0x7777)));
    // As a user the permissions hold for, so that a lock locks.
    const QString failure = RunUnprivileged([&]() -> QString {
        // The lambda reports by string because the bare `return` in a failing QVERIFY does not fit
        // a function that returns a QString.
        if (QString failed = Carry(root, before); !failed.isEmpty())
            return failed;
        const std::shared_ptr<const FolderTotals> baseline = Count(root);
        if (QString failed = Carry(root, after); !failed.isEmpty())
            return failed;
        const std::shared_ptr<const FolderTotals> now = Count(root);
        if (!baseline || !now)
            return QStringLiteral("no folder totals");
        const FolderChanges changes(now, baseline);
        const QStringList named = Named(changes);
        const QStringList found = Kinds(changes, PathsOf(kinds));
        if (named != culprits)
            return QStringLiteral("culprits %1, not %2").arg(named.join(' '), culprits.join(' '));
        if (found != kinds)
            return QStringLiteral("kinds %1, not %2").arg(found.join(' '), kinds.join(' '));
        return {};
    });
    // The locked folder goes with the temporary one only once open again.
    ::chmod(qPrintable(root + "/u/d"), 0700);
    // Checked only after the `chmod`, since a failing QVERIFY2 leaves the function at once. In
    // rows without u/d that call merely fails, and its result is ignored.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestFolderChanges::changeOfEveryFolder()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(Carry(root, {"file a/f 100", "file a/b/g 50", "file c/h 7"}).isEmpty());
    const std::shared_ptr<const FolderTotals> baseline = Count(root);
    QVERIFY(Carry(root, {"file a/b/g 80", "rm c/h", "file n/i 3"}).isEmpty());
    const FolderChanges changes(Count(root), baseline);

    struct
    {
        const char* path;
        qint64 bytes;
        qint64 entries;
        qint64 grown;
        qint64 shrunk;
    } const expected[] = {
        {"", 30 - 7 + 3, 1, 33, 7}, {"a", 30, 0, 30, 0}, {"a/b", 30, 0, 30, 0},
        {"c", -7, -1, 0, 7},        {"n", 3, 1, 3, 0},
    };
    // With the size fixed at five and each expected path looked for below, an extra folder cannot
    // go unnoticed.
    QCOMPARE(changes.Changes().size(), size_t(5));
    for (const auto& want : expected) {
        bool seen = false;
        for (FolderChanges::Index i = 0; i < changes.Changes().size(); ++i) {
            if (changes.RelativePath(i) != want.path)
                continue;
            seen = true;
            const FolderChanges::Change& change = changes.Changes()[i];
            QCOMPARE(change.bytes, want.bytes);
            QCOMPARE(change.entries, want.entries);
            QCOMPARE(change.grown, want.grown);
            QCOMPARE(change.shrunk, want.shrunk);
        }
        QVERIFY2(seen, want.path);
    }
}

void TestFolderChanges::withoutABaselineEverythingIsNew()
{
    QTemporaryDir dir;
    QVERIFY(Carry(dir.path(), {"file a/f 100", "file b/g 300"}).isEmpty());
    const FolderChanges changes(Count(dir.path()), nullptr);
    // The counted folder, a and b. The first is new as well, but the culprits name only the two
    // below it, larger first.
    QCOMPARE(changes.Changes().size(), size_t(3));
    for (const FolderChanges::Change& change : changes.Changes())
        QCOMPARE(change.kind, FolderChanges::Kind::New);
    QCOMPARE(Named(changes), (QStringList{"+b", "+a"}));
}

namespace {

// A set of the test's making: each folder as "parent-index name bytes".
std::shared_ptr<const FolderTotals> MadeSet(const QStringList& folders)
{
    auto totals = std::make_shared<FolderTotals>();
    // The top folder takes index 0, so the first string becomes 1, the second 2. In "2 inner 3"
    // the parent is the second string's folder, hence a parent has to be listed before its
    // children.
    totals->Add(FolderTotals::NoFolder, {});
    for (const QString& folder : folders) {
        const QStringList words = folder.split(' ');
        const QByteArray name = words[1].toUtf8();
        totals->Add(FolderTotals::Index(words[0].toUInt()), name);
        // Sets the figures of the folder just added and adds nothing to its parents, so the
        // numbers need not sum up.
        totals->Set(totals->Count() - 1, {.bytes = words[2].toLongLong()}, 0);
    }
    return totals;
}

} // namespace

void TestFolderChanges::matchedWhereverTheListingPutsThem()
{
    // The listing's order changed: folders are matched by path, not place.
    const auto before = MadeSet({"0 x 1", "0 y 2", "2 inner 3", "0 z 4", "0 same 5"});
    // z moves from index 4 to 1, where x was, and w takes index 4. Matching by index would compare
    // z with x and w with z.
    const auto now = MadeSet({"0 z 4", "0 y 2", "2 inner 3", "0 w 6", "0 same 5"});
    const FolderChanges changes(now, before);
    QCOMPARE(Kinds(changes, {"z", "y", "y/inner", "w", "x", "same"}),
             (QStringList{"same:z", "same:y", "same:y/inner", "new:w", "gone:x", "same:same"}));
    // Six folders in the new set, the top one included, plus x, which only the old set has.
    QCOMPARE(changes.Changes().size(), size_t(7));
}

BYTETALLY_TEST_MAIN(TestFolderChanges)
#include "tst_FolderChanges.moc"
