// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"
#include "support/MadeTree.h"
#include "support/ProgramRunner.h"
#include "support/Unprivileged.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// --count --top N and the folders of --json, from the real program, against
// figures GNU find gives for every folder of a small tree.
class TestTopFolders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first, then runs foldersMatchFind once for each row it adds. The two are
    // paired by the _data suffix, so they have to be renamed together.
    void foldersMatchFind_data();
    void foldersMatchFind();
    void terminalWidthCutsPaths_data();
    void terminalWidthCutsPaths();
};

namespace {

// At 66 characters the name alone is wider than 60 columns, and with the figures in front of it
// wider than 80. It starts with a-fo and ends with ts-it, which terminalWidthCutsPaths looks for
// on either side of the ellipsis.
const QByteArray LongName = "a-folder-with-a-rather-long-name-so-that-a-narrow-terminal-cuts-it";

// QTemporaryDir cannot remove a name that is not UTF-8.
void RemoveTree(const QString& path)
{
    // The path is an argument of its own with no shell in between, so blanks in it need no
    // quoting.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path});
}

// The tree: a long-named folder with one inside it, a chain of folders
// holding nothing but the next, a file with two names in two folders, a
// folder that cannot be opened, one whose name is not UTF-8, a small one.
// Every size differs, so the order of the largest is the sizes' own.
QString MakeTree(const QByteArray& root, bool closed)
{
    // mkdir makes one level at a time, so a parent has to stand before what lies inside it.
    const QList<QByteArray> folders{
        LongName, LongName + "/inner", "chain", "chain/one", "chain/one/two", "hard",
        "links",  "caf\xe9",           "small", "closed"};
    for (const QByteArray& folder : folders) {
        if (::mkdir((root + '/' + folder).constData(), 0755) != 0)
            return QStringLiteral("cannot make ") + QString::fromUtf8(folder);
    }
    // With closed shut, the long folder holds 60000 + 25000 = 85000 bytes and the whole watch
    // 136603: the 7777 of closed/hidden cannot be seen, and the two names of hard/first add their
    // 30000 once.
    const QList<QPair<QByteArray, qint64>> files{{LongName + "/data", 60000},
                                                 {LongName + "/inner/data", 25000},
                                                 {"chain/one/two/data", 9000},
                                                 {"hard/first", 30000},
                                                 {"links/own", 500},
                                                 {"caf\xe9/data", 12000},
                                                 {"small/data", 100},
                                                 {"closed/hidden", 7777},
                                                 {"top-file", 3}};
    for (const auto& [file, size] : files) {
        if (!MadeTree::WrittenFile(root + '/' + file, size))
            return QStringLiteral("cannot write ") + QString::fromUtf8(file);
    }
    // Both names share one inode. Its bytes go to whichever of hard and links is walked first, so
    // links holds either 500 or 30500.
    if (::link((root + "/hard/first").constData(), (root + "/links/second").constData()) != 0)
        return QStringLiteral("cannot link");
    // This comes last because, with mode 0, an ordinary user could no longer create closed/hidden
    // in it.
    if (closed && ::chmod((root + "/closed").constData(), 0) != 0)
        return QStringLiteral("cannot close the folder");
    // An empty text means success; callers test it with isEmpty().
    return {};
}

// One folder as find gives it.
struct Folder
{
    // Kept as bytes, not as QString, so that the name that is not UTF-8 survives unchanged.
    QByteArray path; // relative to the watch; empty for the watch itself
    // File sizes at any depth below; the size of a folder itself is left out.
    qint64 bytes = 0;
    // Disk blocks in bytes, this folder's own blocks included.
    qint64 allocated = 0;
    // Names at any depth below, folders too. A second name of the same file counts here although
    // it adds no bytes.
    qint64 entries = 0;
    int order = 0; // where find met it
};

// Gives chain/one for chain/one/two and an empty path for chain. The parent of the empty path is
// empty again, so a loop that climbs with this must stop there by itself.
QByteArray ParentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// Every folder of `root` with its figures: each entry, in the order find
// lists them (the walk's order), adds a name to every folder above it; a
// file adds its bytes and blocks to them only the first time its inode is
// met; a folder adds its own blocks to itself and those above.
QList<Folder> FindFolders(const QByteArray& root, QString& error)
{
    QProcess find;
    // Records end in NUL because a file name may hold a newline but not a NUL. %P is the path
    // below the root, which makes it empty for the root itself.
    find.start(QStringLiteral("find"),
               {QStringLiteral("-P"), QFile::decodeName(root), QStringLiteral("-xdev"),
                QStringLiteral("-printf"), QStringLiteral("%y %D:%i %s %b %P\\0")});
    // The exit status is not looked at: find ends with an error when it meets the closed folder,
    // and its listing is still the one wanted.
    if (!find.waitForFinished(60000)) {
        error = QStringLiteral("find did not end");
        return {};
    }
    QList<Folder> folders;
    // Maps a path to its index in `folders`. An index stays valid when the list grows, where a
    // pointer or reference might not.
    QHash<QByteArray, qsizetype> at;
    QSet<QByteArray> inodes;
    for (const QByteArray& record : find.readAllStandardOutput().split('\0')) {
        const QList<QByteArray> fields = record.split(' ');
        // The last NUL leaves an empty record, which has one field and is dropped here. The root's
        // record ends in a blank, so its empty path still makes a fifth field and it is kept.
        if (fields.size() < 5)
            continue;
        // Cut from the record and not taken from fields[4], since a path with blanks is split
        // further. For "f 8:1 100 8 small/data" the offset is 1 + 3 + 3 + 1, plus 4 for the
        // blanks, which is 12, where small/data begins.
        const QByteArray path = record.mid(fields[0].size() + fields[1].size() + fields[2].size() +
                                           fields[3].size() + 4);
        const qint64 size = fields[2].toLongLong();
        // find counts blocks of 512 bytes here, so 8 blocks are 4096 bytes.
        const qint64 blocks = fields[3].toLongLong() * 512;
        const bool folder = fields[0] == "d";
        if (folder) {
            // The index is taken before the append, so it is the place the folder is about to get.
            // find names a folder before its contents, so the folders above an entry are already
            // in `at`; a missing one would be read as index 0 and charged to the watch.
            at.insert(path, folders.size());
            folders.append({path, 0, 0, 0, int(folders.size())});
        }
        // A folder always passes as new. For a file, the device and inode together decide, so
        // links/second is recognised as hard/first or the other way round.
        const bool first = folder || !inodes.contains(fields[1]);
        inodes.insert(fields[1]);
        QList<QByteArray> above;
        if (!path.isEmpty()) {
            // For chain/one/two/data this collects chain/one/two, chain/one, chain and the empty
            // path. The empty path has to be included, as it stands for the watch, and it also
            // ends the loop.
            for (QByteArray up = ParentOf(path);; up = ParentOf(up)) {
                above.append(up);
                if (up.isEmpty())
                    break;
            }
        }
        if (folder)
            folders[at.value(path)].allocated += blocks;
        for (const QByteArray& up : above) {
            // The reference is good for this round because nothing is appended to the list inside
            // the loop.
            Folder& holder = folders[at.value(up)];
            ++holder.entries;
            if (first && !folder)
                holder.bytes += size;
            if (first)
                holder.allocated += blocks;
        }
    }
    if (folders.isEmpty())
        error = QStringLiteral("find listed nothing");
    return folders;
}

// Tells whether a direct subfolder has the same bytes, so that `folder` adds none of its own. In
// the chain, chain and chain/one both hold the 9000 bytes of chain/one/two, so just the innermost
// is listed.
bool HeldByOne(const QList<Folder>& folders, const Folder& folder)
{
    for (const Folder& other : folders) {
        // The watch is skipped because its path and its parent's are both empty, which would make
        // it look like its own child.
        if (!other.path.isEmpty() && ParentOf(other.path) == folder.path &&
            other.bytes == folder.bytes)
            return true;
    }
    return false;
}

// The folders --top `count` must list, largest first; with 0 every folder.
QList<Folder> Expected(const QList<Folder>& folders, int count)
{
    QList<Folder> listed;
    for (const Folder& folder : folders) {
        // The watch itself is left out of the list. Of the ten folders below it, chain and
        // chain/one drop out when a count is given, which leaves eight.
        if (!folder.path.isEmpty() && (count == 0 || !HeldByOne(folders, folder)))
            listed.append(folder);
    }
    // std::sort does not keep equal elements in place, so ties go by find's order. They do occur:
    // if links is walked before hard, hard has 0 bytes, just as closed has.
    std::sort(listed.begin(), listed.end(), [](const Folder& a, const Folder& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.order < b.order;
    });
    if (count > 0 && listed.size() > count)
        listed.resize(count);
    return listed;
}

// How deep `folder` hangs under the listed folders above it.
int TreeDepth(const QList<Folder>& listed, const QByteArray& path)
{
    int depth = 0;
    for (const Folder& other : listed) {
        // The slash keeps a folder from matching a sibling whose name merely begins the same, and
        // the folder from counting as its own parent.
        if (path.startsWith(other.path + '/'))
            ++depth;
    }
    return depth;
}

// The order the table lists them in: depth first, largest first under
// each parent.
QList<Folder> TreeOrder(const QList<Folder>& listed, const QByteArray& under, int depth)
{
    QList<Folder> ordered;
    for (const Folder& folder : listed) {
        const bool inside = under.isEmpty() || folder.path.startsWith(under + '/');
        // The depth test keeps just the nearest listed folders under `under`; deeper ones are
        // added by the recursive call, right after their parent. Since `listed` is sorted by size,
        // siblings come out largest first without another sort.
        if (inside && TreeDepth(listed, folder.path) == depth) {
            ordered.append(folder);
            ordered += TreeOrder(listed, folder.path, depth + 1);
        }
    }
    return ordered;
}

// The watch is the folder with the empty path, and its bytes are the whole that shares are taken
// of. With no such folder the result is all zeros, which FindFolders rules out by reporting an
// empty listing as an error.
Folder Watch(const QList<Folder>& folders)
{
    for (const Folder& folder : folders) {
        if (folder.path.isEmpty())
            return folder;
    }
    return {};
}

ProgramRunner::Result Bytetally(const QStringList& arguments)
{
    ProgramRunner runner(QStringLiteral(BYTETALLY_PROGRAM));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these two variables the program finds no display to open, so a count has to work
    // from the command line alone.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    runner.setEnvironment(environment);
    return runner.Run(arguments, 90000);
}

// Returns an empty text when all agrees, otherwise a description of the first difference. An empty
// `expected` stands for a run without --top.
QString CheckJson(const QByteArray& out, const QList<Folder>& expected, qint64 total)
{
    const QJsonDocument document = QJsonDocument::fromJson(out.trimmed());
    if (!document.isObject())
        return QStringLiteral("not one JSON object: ") + QString::fromUtf8(out);
    // The key itself must be absent; an empty array would not do.
    if (expected.isEmpty() && document.object().contains(QLatin1String("folders")))
        return QStringLiteral("folders without --top: ") + QString::fromUtf8(out);
    const QJsonArray folders = document.object().value(QLatin1String("folders")).toArray();
    if (folders.size() != expected.size())
        return QStringLiteral("%1 folders, not %2: %3")
            .arg(folders.size())
            .arg(expected.size())
            .arg(QString::fromUtf8(out));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject folder = folders[i].toObject();
        const Folder& want = expected[i];
        // A JSON string cannot carry the lone byte 0xe9, so such a path is read from its base64
        // form. Had the program put a replacement character into a plain path, the bytes would
        // differ here.
        const QByteArray path =
            folder.contains(QLatin1String("path_base64"))
                ? QByteArray::fromBase64(
                      folder.value(QLatin1String("path_base64")).toString().toLatin1())
                : folder.value(QLatin1String("path")).toString().toUtf8();
        const QJsonArray marks = folder.value(QLatin1String("marks")).toArray();
        const double share = folder.value(QLatin1String("share")).toDouble();
        // The share is a fraction of 1, such as 85000 / 136603 = 0.62224 for the long folder, and
        // is compared with a tolerance because it has been through decimal text. The unreadable
        // mark must be on closed and nowhere else.
        if (path != want.path || folder.value(QLatin1String("bytes")).toInteger() != want.bytes ||
            folder.value(QLatin1String("allocated_bytes")).toInteger() != want.allocated ||
            folder.value(QLatin1String("entries")).toInteger() != want.entries ||
            qAbs(share - double(want.bytes) / double(total)) > 1e-6 ||
            marks.contains(QLatin1String("unreadable")) != (want.path == "closed"))
            return QStringLiteral("folder %1 is %2, expected %3 with %4 bytes, %5 on disk, %6 "
                                  "entries")
                .arg(i)
                .arg(QString::fromUtf8(QJsonDocument(folder).toJson(QJsonDocument::Compact)),
                     QString::fromUtf8(want.path))
                .arg(want.bytes)
                .arg(want.allocated)
                .arg(want.entries);
    }
    return {};
}

QString CheckTable(const QByteArray& out, const QList<Folder>& expected, qint64 total)
{
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QList<Folder> ordered = TreeOrder(expected, {}, 0);
    // Two lines come before the folders and stay when there are none, so a run without --top gives
    // exactly two.
    if (lines.size() != 2 + ordered.size())
        return QStringLiteral("%1 lines, not %2:\n%3")
            .arg(lines.size())
            .arg(2 + ordered.size())
            .arg(QString::fromUtf8(out));
    // The groups are the readable size, the exact bytes, the share, the indentation, the path and
    // the marks. The path is matched lazily, so that marks in parentheses at the end go to their
    // own group and not to the path.
    static const QRegularExpression folderLine(
        QStringLiteral("^ +(\\S+ \\S+) +(\\d+) +(\\d+\\.\\d%)  ( *)(.*?)(?:  \\(([a-z ,]+)\\))?$"));
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const Folder& want = ordered[i];
        const QString line = QString::fromUtf8(lines[2 + i]);
        const QRegularExpressionMatch match = folderLine.match(line);
        // In percent with one decimal, so 85000 of 136603 reads 62.2.
        const QString share = QString::number(100.0 * double(want.bytes) / double(total), 'f', 1);
        // Indentation is two blanks per listed folder above, so the inner folder under its
        // long-named parent has two. The path itself is still printed in full from the watch down.
        if (!match.hasMatch() ||
            match.captured(1) != SizeToolTip::Readable(want.bytes, QLocale::c()) ||
            match.captured(2).toLongLong() != want.bytes ||
            match.captured(3) != share + QLatin1Char('%') ||
            match.captured(4).size() != 2 * TreeDepth(expected, want.path) ||
            match.captured(5) != SizeToolTip::ReadablePath(want.path) ||
            (match.captured(6) == QLatin1String("unreadable")) != (want.path == "closed"))
            return QStringLiteral("line %1 is '%2', expected %3 with %4 bytes at depth %5")
                .arg(i + 2)
                .arg(line, SizeToolTip::ReadablePath(want.path))
                .arg(want.bytes)
                .arg(TreeDepth(expected, want.path));
    }
    return {};
}

} // namespace

void TestTopFolders::foldersMatchFind_data()
{
    QTest::addColumn<int>("top");
    // Zero stands for leaving the option out; the program is not given --top 0.
    QTest::newRow("no --top: no folders in the JSON nor in the table") << 0;
    QTest::newRow("the largest") << 1;
    QTest::newRow("three, one inside another") << 3;
    QTest::newRow("more than there are") << 100;
}

void TestTopFolders::foldersMatchFind()
{
    QFETCH(int, top);
    QTemporaryDir dir;
    // Declared after `dir`, so it runs before the destructor of QTemporaryDir, also when a check
    // fails.
    const auto cleanup = qScopeGuard([&] { RemoveTree(dir.path()); });
    // QFileDevice spells permissions in hexadecimal digits, so this opens the folder to everybody.
    // QTemporaryDir makes it for its owner alone, and another user could not reach the tree
    // inside.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray root = QFile::encodeName(dir.path()) + "/tree";
    QVERIFY(::mkdir(root.constData(), 0755) == 0);
    // The change of owner has to succeed for root alone. Any other user already owns the folder
    // just made, and normally may not give it away.
    QVERIFY(::chown(root.constData(), 65534, 65534) == 0 || ::getuid() != 0);

    // The folder that cannot be opened binds only an unprivileged user.
    const QString failure = RunUnprivileged([&]() -> QString {
        // Failures leave the lambda as text, because the bare return inside QVERIFY does not
        // compile in a function that returns QString.
        if (const QString made = MakeTree(root, true); !made.isEmpty())
            return made;
        QString error;
        // find runs in here as well, so that it meets the same closed folder as the program and
        // leaves out the same bytes.
        const QList<Folder> folders = FindFolders(root, error);
        if (!error.isEmpty())
            return error;
        const qint64 total = Watch(folders).bytes;
        const QList<Folder> expected = Expected(folders, top);
        // Guards the test itself: with a smaller tree the rows for 1 and 3 would no longer show
        // that the list is cut. The row for 100 is meant to find fewer.
        if (top > 0 && top < 100 && expected.size() != top)
            return QStringLiteral("the fixture has too few folders");

        QStringList options{QStringLiteral("--count")};
        if (top > 0)
            options << QStringLiteral("--top") << QString::number(top);
        const ProgramRunner::Result json =
            Bytetally(options + QStringList{QStringLiteral("--json"), QFile::decodeName(root)});
        const ProgramRunner::Result table =
            Bytetally(options + QStringList{QFile::decodeName(root)});
        for (const ProgramRunner::Result* result : {&json, &table}) {
            if (!result->failure.isEmpty())
                return result->failure;
            // The closed folder makes the count partial.
            if (result->status != 1)
                return QStringLiteral("status %1: %2")
                    .arg(result->status)
                    .arg(QString::fromUtf8(result->err));
        }
        // For 0, Expected gives every folder, while the program must list none.
        const QList<Folder> listed = top > 0 ? expected : QList<Folder>();
        if (const QString wrong = CheckJson(json.out, listed, total); !wrong.isEmpty())
            return wrong;
        // The result is kept so that the folder can be opened again before returning; an ordinary
        // user's rm could not empty it with mode 0.
        const QString wrong = CheckTable(table.out, listed, total);
        ::chmod((root + "/closed").constData(), 0755);
        return wrong;
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestTopFolders::terminalWidthCutsPaths_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("cut");
    QTest::newRow("60 columns") << 60 << true;
    QTest::newRow("80 columns") << 80 << true;
    QTest::newRow("400 columns: all fits") << 400 << false;
}

void TestTopFolders::terminalWidthCutsPaths()
{
    QFETCH(int, columns);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const auto cleanup = qScopeGuard([&] { RemoveTree(dir.path()); });
    // The tree goes straight into the temporary folder, as nothing here depends on another user:
    // closed stays open.
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY2(MakeTree(root, false).isEmpty(), "cannot make the tree");

    // Standard output on a terminal of `columns` columns: script(1) gives the
    // program a pseudo-terminal, whose width stty sets.
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Program, tree and width reach the shell as variables, so no path has to be quoted into the
    // command text.
    environment.insert(QStringLiteral("PROGRAM"), QStringLiteral(BYTETALLY_PROGRAM));
    environment.insert(QStringLiteral("TREE"), dir.path());
    environment.insert(QStringLiteral("COLUMNS_WANTED"), QString::number(columns));
    environment.remove(QStringLiteral("DISPLAY"));
    script.setProcessEnvironment(environment);
    // The -e option passes on the exit status of the command, which the check below relies on. If
    // stty fails, the program is not started and the status tells.
    script.start(QStringLiteral("script"),
                 {QStringLiteral("-qec"),
                  QStringLiteral("stty cols \"$COLUMNS_WANTED\" rows 50 && exec \"$PROGRAM\" "
                                 "--count --top 3 \"$TREE\" 2>/dev/null"),
                  QStringLiteral("/dev/null")});
    QVERIFY(script.waitForFinished(90000));
    // Zero and not 1 as in foldersMatchFind, because here every folder can be read.
    QCOMPARE(script.exitCode(), 0);
    // The terminal turns each newline into a carriage return and a newline.
    const QString out = QString::fromUtf8(script.readAllStandardOutput()).remove(QLatin1Char('\r'));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The two lines before the folders, and the three of --top 3.
    QCOMPARE(lines.size(), 5);
    // Counts code points, not bytes, in which the ellipsis alone would take three.
    for (const QString& line : lines)
        QVERIFY2(line.toUcs4().size() <= columns, qPrintable(line));
    QCOMPARE(out.contains(QChar(0x2026)), cut);
    // When cut, the full name may not appear anywhere, so both the long folder and the one inside
    // it have to be shortened.
    QCOMPARE(out.contains(QString::fromLatin1(LongName)), !cut);
    // The ellipsis stands in the middle: the name's start and end are kept.
    if (cut)
        QVERIFY2(out.contains(QRegularExpression(QStringLiteral("  a-fo.*\u2026.*ts-it$"),
                                                 QRegularExpression::MultilineOption)),
                 qPrintable(out));

    // Redirected, the same count cuts nothing.
    const ProgramRunner::Result redirected = Bytetally(
        {QStringLiteral("--count"), QStringLiteral("--top"), QStringLiteral("3"), dir.path()});
    QVERIFY2(redirected.failure.isEmpty(), qPrintable(redirected.failure));
    // These three bytes are the ellipsis U+2026 in UTF-8, as this output is checked undecoded.
    QVERIFY(!redirected.out.contains("\xe2\x80\xa6"));
    QVERIFY(redirected.out.contains(LongName + "/inner\n"));
    // The newline matters: without it, the line of the inner folder would satisfy this check too.
    QVERIFY(redirected.out.contains(LongName + "\n"));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTopFolders)
#include "tst_TopFolders.moc"
