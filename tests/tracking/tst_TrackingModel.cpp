// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FolderTotalsCheck.h"
#include "support/NoAccessOverride.h"
#include "TrackingFixture.h"

#include <cstdlib>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts ChangeTracker through thousands of random changes to a real folder tree and compares its
// total with a full walk after each one. RandomChanges draws a change, adjusts it to the size of
// the tree, and applies it to files and folders it finds by listing the disk again. It remembers
// paths only for what lies outside the tree or was locked. The random numbers come from a single
// seed, which the message of a failed comparison names together with the step and the kind of
// change.
constexpr quint64 DefaultSeed = 20240601;
// Also sets the limit on fallbacks: fewer than Steps / 50, so at most 59 in 3000 steps.
constexpr int Steps = 3000;

// ChangeKinds is the number of kinds, not a change. Next() draws modulo it and it sizes
// ChangeNames, so a new kind goes before it.
enum Change
{
    CreateFile,
    AppendFile,
    TruncateFile,
    DeleteFile,
    RenameFileWithin,
    RenameFileAcross,
    LinkIn,
    LinkOut,
    LinkWithin,
    UnlinkOutside,
    AppendOutside,
    MakeFolder,
    RemoveFolder,
    MoveFolderOut,
    MoveFolderIn,
    RenameFolder,
    LockFolder,
    UnlockFolder,
    ChangeKinds,
};

// Indexed by Change, so the order must match the enum; a kind without a name here would leave a
// null pointer for the failure message.
const char* const ChangeNames[ChangeKinds] = {
    "create",         "append",      "truncate",      "delete",          "rename within",
    "rename across",  "link in",     "link out",      "link within",     "unlink outside",
    "append outside", "mkdir",       "remove folder", "move folder out", "move folder in",
    "rename folder",  "lock folder", "unlock folder",
};

// Names the changes give now and then, which the patterns below leave out.
const char* const ExcludedNames[] = {"node_modules", "build", "cache", "%1.iso", "%1.tmp"};

// A random sequence of changes to a watched tree and a folder beside it.
// Files linked into the tree from outside are written to through their
// outside names too; names linked out of the tree are never written to
// through: a file that gets a second name outside the tree while nothing
// else in the tree changes tells no watch. A folder the watch's patterns
// leave out is as good as outside: a file with several names is never
// written to through a name in one.
class RandomChanges
{
public:
    RandomChanges(quint64 seed, QByteArray tree, QByteArray outside, bool locking,
                  const ExclusionRules& exclusions)
        : random_(seed), tree_(std::move(tree)), outside_(std::move(outside)), locking_(locking),
          exclusions_(exclusions)
    {}

    // Draws a kind evenly, then swaps it where the tree is too large or locking is off. The limits
    // are soft: with 61 files a create becomes a delete, but links and folders moved in may still
    // add more.
    Change Next()
    {
        Change change = Change(random_() % ChangeKinds);
        // Keep the tree small, so that thousands of steps stay quick.
        if (change == CreateFile && Files().size() > 60)
            change = DeleteFile;
        // Folders() counts the root too, so this starts at 16 subfolders.
        if ((change == MakeFolder || change == MoveFolderIn) && Folders().size() > 16)
            change = RemoveFolder;
        if ((change == LockFolder || change == UnlockFolder) && !locking_)
            change = AppendFile;
        return change;
    }

    void Apply(Change change)
    {
        switch (change) {
        case CreateFile:
            AppendBytes(Pick(Folders()) + '/' + NewName(), Size());
            break;
        case AppendFile: {
            const QByteArray file = Pick(Files());
            if (Writable(file))
                AppendBytes(file, Size());
            break;
        }
        case TruncateFile: {
            const QByteArray file = Pick(Files());
            if (Writable(file)) {
                [[maybe_unused]] const int truncated = ::truncate(file.constData(), Size());
            }
            break;
        }
        case DeleteFile:
            ::unlink(Pick(Files()).constData());
            break;
        case RenameFileWithin: {
            const QByteArray file = Pick(Files());
            ::rename(file.constData(), (Parent(file) + '/' + NewName()).constData());
            break;
        }
        case RenameFileAcross:
            ::rename(Pick(Files()).constData(), (Pick(Folders()) + '/' + NewName()).constData());
            break;
        case LinkIn: {
            const QByteArray original = outside_ + '/' + NewName();
            AppendBytes(original, Size());
            originals_.push_back(original);
            ::link(original.constData(), (Pick(Folders()) + '/' + NewName()).constData());
            break;
        }
        case LinkOut: {
            const QByteArray name = outside_ + '/' + NewName();
            if (::link(Pick(Files()).constData(), name.constData()) == 0)
                linkedOut_.push_back(name);
            break;
        }
        case LinkWithin:
            ::link(Pick(Files()).constData(), (Pick(Folders()) + '/' + NewName()).constData());
            break;
        case UnlinkOutside:
            if (!linkedOut_.empty()) {
                const size_t at = random_() % linkedOut_.size();
                ::unlink(linkedOut_[at].constData());
                linkedOut_.erase(linkedOut_.begin() + qsizetype(at));
            }
            break;
        case AppendOutside:
            if (!originals_.empty())
                AppendBytes(originals_[random_() % originals_.size()], Size());
            break;
        case MakeFolder:
            ::mkdir((Pick(Folders()) + '/' + NewName()).constData(), 0755);
            break;
        case RemoveFolder:
            RemoveTree(Pick(Subfolders()));
            break;
        case MoveFolderOut: {
            const QByteArray out = outside_ + '/' + NewName();
            if (::rename(Pick(Subfolders()).constData(), out.constData()) == 0)
                movedOut_.push_back(out);
            break;
        }
        case MoveFolderIn:
            MoveIn();
            break;
        case RenameFolder:
            ::rename(Pick(Subfolders()).constData(),
                     (Pick(Folders()) + '/' + NewName()).constData());
            break;
        case LockFolder: {
            const QByteArray folder = Pick(Subfolders());
            if (!folder.isEmpty() && ::chmod(folder.constData(), 0) == 0)
                locked_.push_back(folder);
            break;
        }
        case UnlockFolder:
            if (!locked_.empty()) {
                ::chmod(locked_.back().constData(), 0755);
                locked_.pop_back();
            }
            break;
        case ChangeKinds:
            break;
        }
    }

private:
    QByteArray NewName()
    {
        const QByteArray number = QByteArray::number(++names_);
        // Now and then a name the patterns leave out.
        if (random_() % 6 == 0) {
            const QByteArray name = ExcludedNames[random_() % std::size(ExcludedNames)];
            return QByteArray(name).replace("%1", "n" + number);
        }
        // Now and then a name with a blank and a byte past ASCII.
        return (random_() % 8 == 0 ? "n \xc3\xa9" : "n") + number;
    }

    // Whether a write through `file` is one the tree can hear of.
    bool Writable(const QByteArray& file) const
    {
        struct stat st;
        if (file.isEmpty() || ::lstat(file.constData(), &st) != 0 || st.st_nlink < 2)
            return true;
        const QByteArray relative = file.mid(tree_.size() + 1);
        for (qsizetype slash = relative.indexOf('/'); slash >= 0;
             slash = relative.indexOf('/', slash + 1)) {
            if (exclusions_.Excludes(relative.left(slash).toStdString(), true))
                return false;
        }
        return true;
    }

    // From 0 to 2999 bytes; 0 makes an empty file or appends nothing.
    qint64 Size() { return qint64(random_() % 3000); }

    // An empty list gives an empty path, on which the system calls fail, and uses up no random
    // number.
    QByteArray Pick(const QByteArrayList& list)
    {
        return list.isEmpty() ? QByteArray() : list[qsizetype(random_() % list.size())];
    }

    static QByteArray Parent(const QByteArray& path) { return path.left(path.lastIndexOf('/')); }

    // Reads the disk anew at each call, since one change can move or hide a whole subtree. The
    // order is the file system's own, so the same seed may pick other files elsewhere.
    QByteArrayList List(QDir::Filters filters) const
    {
        QByteArrayList found;
        QDirIterator it(QString::fromLocal8Bit(tree_),
                        filters | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().toLocal8Bit();
        return found;
    }

    QByteArrayList Files() const { return List(QDir::Files | QDir::System); }
    QByteArrayList Subfolders() const { return List(QDir::Dirs); }
    // With the root added the list is never empty, so there is always a folder to put things in.
    QByteArrayList Folders() const { return Subfolders() << tree_; }

    void MoveIn()
    {
        QByteArray from;
        // About half the time, if there is one, the folder moved out last returns under a new
        // name.
        if (!movedOut_.empty() && random_() % 2 == 0) {
            from = movedOut_.back();
            movedOut_.pop_back();
        } else {
            // A folder the tree never saw, with something in it.
            from = outside_ + '/' + NewName();
            ::mkdir(from.constData(), 0755);
            ::mkdir((from + "/inner").constData(), 0755);
            AppendBytes(from + "/a", Size());
            AppendBytes(from + "/inner/b", Size());
        }
        ::rename(from.constData(), (Pick(Folders()) + '/' + NewName()).constData());
    }

    void RemoveTree(const QByteArray& folder)
    {
        // This guard matters: QDir takes an empty path for the current directory, which would then
        // be deleted.
        if (folder.isEmpty())
            return;
        // A locked folder with something in it could not be emptied, so its mode is restored
        // first.
        for (const QByteArray& locked : locked_) {
            if (locked.startsWith(folder))
                ::chmod(locked.constData(), 0755);
        }
        QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    }

    std::mt19937_64 random_;
    QByteArray tree_;
    QByteArray outside_;
    bool locking_;
    const ExclusionRules& exclusions_;
    quint64 names_ = 0;
    std::vector<QByteArray> originals_;
    std::vector<QByteArray> linkedOut_;
    std::vector<QByteArray> movedOut_;
    std::vector<QByteArray> locked_;
};

// Set the variable to the seed from a failure message to draw the same numbers again. Unset or not
// a plain decimal number, it gives DefaultSeed.
quint64 Seed()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("BYTETALLY_SEED").toULongLong(&ok);
    return ok ? seed : DefaultSeed;
}

} // namespace

// The tracker's folder totals now against a walk's, folder by folder, the
// bytes of a file with several names aside where the two may place it in
// different folders.
void CompareFolderTotals(ChangeTracker& tracker, const QByteArray& tree,
                         const ExclusionRules& exclusions, const QByteArray& where)
{
    const std::optional<ChangeTracker::Count> count = tracker.UpdateCount(tree);
    if (!count)
        return; // being built again: the totals came from a walk
    QVERIFY2(count->folders, where.constData());
    const std::shared_ptr<const FolderTotals> walked = WalkedFolderTotals(tree, exclusions);
    QVERIFY(walked);
    QCOMPARE(count->folders->Bytes(0), count->total);
    QCOMPARE(count->folders->Allocated(0), count->findings.allocated);
    QCOMPARE(count->folders->Entries(0), count->findings.entries);
    const QString differs =
        FolderTotalsDiffer(*count->folders, *walked, FoldersSplittingLinks(tree));
    QVERIFY2(differs.isEmpty(), qPrintable(where + ": " + differs));
}

class TrackingModel : public QObject
{
    Q_OBJECT

private slots:
    void totalsFollowRandomChanges_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("no patterns") << QStringList();
        QTest::newRow("names") << QStringList{"node_modules", "*.iso"};
        QTest::newRow("folders, anchored, double star")
            << QStringList{"build/", "/a/cache", "**/cache/*.tmp"};
    }

    // After every random change, the tracked total, entries, unreadable
    // folders and space on disk equal a full walk's with the same patterns,
    // the space as du counts it.
    void totalsFollowRandomChanges()
    {
        QFETCH(QStringList, patterns);
        std::vector<std::string> list;
        for (const QString& pattern : patterns)
            list.push_back(pattern.toStdString());
        const ExclusionRules exclusions(list);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QByteArray tree = base.path().toLocal8Bit() + "/watched";
        const QByteArray outside = base.path().toLocal8Bit() + "/outside";
        QVERIFY(::mkdir(tree.constData(), 0755) == 0);
        QVERIFY(::mkdir(outside.constData(), 0755) == 0);
        QVERIFY(::mkdir((tree + "/a").constData(), 0755) == 0);
        QVERIFY(AppendBytes(tree + "/a/first", 100));
        {
            // Root passes over permission bits; the tracker's thread starts
            // without that power, as a user's would.
            NoAccessOverride asUser;
            const bool locking = asUser.ok();
            const quint64 seed = Seed();
            RandomChanges changes(seed, tree, outside, locking, exclusions);
            ChangeTracker tracker;
            tracker.Track(tree, exclusions);
            QVERIFY(WaitUntilReady(tracker, tree));

            int fellBack = 0;
            for (int step = 1; step <= Steps; ++step) {
                const Change change = changes.Next();
                changes.Apply(change);
                const auto tracked = ReferenceWalk::Of(CountOrRebuilt(tracker, tree, fellBack));
                const auto expected = ReferenceWalk::Of(tree, exclusions);
                const QByteArray where = "seed " + QByteArray::number(seed) + ", step " +
                                         QByteArray::number(step) + " (" + ChangeNames[change] +
                                         "): tracked " + ReferenceWalk::Describe(tracked) +
                                         "; walked " + ReferenceWalk::Describe(expected);
                QVERIFY2(tracked && tracked == expected, where.constData());
                CompareFolderTotals(tracker, tree, exclusions, where);
            }
            // The totals came from the tree, not from building it again.
            QVERIFY2(fellBack < Steps / 50, qPrintable(QString::number(fellBack)));
            QVERIFY(tracker.WatchesInUse() > 0);

            // With everything open again: the reference counts the space as
            // du does, and so does the tracker (du runs as root, whom no
            // permission stops).
            const int unlocked =
                std::system(("chmod -R u+rwx '" + base.path().toLocal8Bit() + "'").constData());
            QCOMPARE(unlocked, 0);
            const std::optional<ChangeTracker::Count> last =
                CountOrRebuilt(tracker, tree, fellBack);
            QVERIFY(last);
            const qint64 du = DuAllocated(tree);
            QVERIFY(du > 0);
            QCOMPARE(ReferenceWalk::Of(tree)->allocated, du);
            if (patterns.isEmpty())
                QCOMPARE(last->findings.allocated, du);
            QCOMPARE(ReferenceWalk::Of(last), ReferenceWalk::Of(tree, exclusions));
            tracker.Forget(tree);
            QVERIFY(QTest::qWaitFor([&] { return tracker.WatchesInUse() == 0; }, 10000));
        }
        [[maybe_unused]] const int unlocked =
            std::system(("chmod -R u+rwx '" + base.path().toLocal8Bit() + "'").constData());
    }
};

QTEST_GUILESS_MAIN(TrackingModel)
#include "tst_TrackingModel.moc"
