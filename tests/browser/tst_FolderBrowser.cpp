// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/DriveChooser.h"
#include "browser/FolderBrowser.h"
#include "browser/FolderList.h"
#include "browser/FolderListModel.h"
#include "browser/PathLabel.h"
#include "platform/FileSystem.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Collects the display text of row `from` and the rows after it, in model order, so one comparison
// checks both content and sorting. A `from` at or past the row count gives an empty list.
QStringList Names(const FolderListModel& model, int from)
{
    QStringList names;
    for (int row = from; row < model.rowCount(); ++row)
        names.append(model.index(row).data().toString());
    return names;
}

// A folder with subfolders in no particular order, a file, and links.
struct Fixture
{
    Fixture()
    {
        QDir d(dir.path());
        for (const char* name : {"b", "A10", "a2", ".hidden", "C"})
            d.mkdir(name);
        QFile(dir.path() + "/file.txt").open(QIODevice::WriteOnly);
        // The target is stored as given, so "b" resolves against the folder holding the link:
        // linkdir leads to the real subfolder b, while broken leads to nothing and must stay out
        // of the list.
        QFile::link("b", dir.path() + "/linkdir");
        QFile::link("nowhere", dir.path() + "/broken");
    }
    // Without a name this is the folder itself, with no trailing slash, so it can be compared
    // directly with an OpenPath().
    QByteArray Path(const char* name = "") const
    {
        return QFile::encodeName(dir.path()) + (*name ? QByteArray("/") + name : QByteArray());
    }
    // Deletes the whole tree when the fixture goes out of scope, so the fixture must outlive
    // whatever still reads its folders.
    QTemporaryDir dir;
};

} // namespace

class TestFolderBrowser : public QObject
{
    Q_OBJECT

private slots:
    void ancestorsThenSubfoldersSortedByName();
    void unreadableFolderLeavesTheListAsItWas();
    void enterOpensTheHighlightedEntry();
    void pathLabelGivesUpLeadingFolders_data();
    void pathLabelGivesUpLeadingFolders();
    void volumesLeaveOutMemoryFileSystems();
    void choosingAVolumeGoesBackToItsLastFolder();
};

void TestFolderBrowser::ancestorsThenSubfoldersSortedByName()
{
    Fixture fixture;
    FolderListModel model;
    // The detour through b and back must be resolved before the rows are built, or "." and ".."
    // would show up as ancestors.
    QVERIFY(model.Open(fixture.Path() + "/./b/.."));
    QCOMPARE(model.OpenPath(), fixture.Path());

    // "/", each folder on the way, the open folder itself...
    const QByteArrayList parts = fixture.Path().split('/');
    // For "/tmp/x" the split gives "", "tmp" and "x": three parts, with "/" at row 0 and the open
    // folder at row 2.
    QCOMPARE(model.OpenRow(), int(parts.size()) - 1);
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("/"));
    QCOMPARE(model.index(model.OpenRow()).data().toString(), QString::fromUtf8(parts.last()));
    QCOMPARE(model.PathAt(1), "/" + parts[1]);
    // ...then its subfolders, hidden and linked ones too, files left out,
    // in a file manager's order: case aside, numbers by value.
    QCOMPARE(Names(model, model.OpenRow() + 1),
             (QStringList{".hidden", "a2", "A10", "b", "C", "linkdir"}));
    QCOMPARE(model.PathAt(model.OpenRow() + 2), fixture.Path("a2"));
}

void TestFolderBrowser::unreadableFolderLeavesTheListAsItWas()
{
    Fixture fixture;
    // QTemporaryDir grants access to its owner alone; a process without that user's rights could
    // not create "locked" inside it.
    QVERIFY(QFile::setPermissions(fixture.dir.path(), QFileDevice::Permissions(0x7777)));
    // Root passes over permission bits, so mode 0 would not stop it from opening the folder. The
    // lambda reports by text, empty for success, because QVERIFY returns no value and cannot be
    // used in a function that returns a QString.
    const QString failure = RunUnprivileged([&]() -> QString {
        if (!QDir(fixture.dir.path()).mkdir("locked") ||
            ::chmod(fixture.Path("locked").constData(), 0) != 0)
            return QStringLiteral("cannot lock a folder");
        FolderListModel model;
        if (!model.Open(fixture.Path()))
            return QStringLiteral("cannot open the fixture");
        const int rows = model.rowCount();
        if (model.Open(fixture.Path("locked")))
            return QStringLiteral("an unreadable folder opened");
        if (model.OpenPath() != fixture.Path() || model.rowCount() != rows)
            return QStringLiteral("the list moved");
        return {};
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestFolderBrowser::enterOpensTheHighlightedEntry()
{
    Fixture fixture;
    QDialog dialog;
    auto* list = new FolderList(&dialog);
    auto* button = new QPushButton(QStringLiteral("Default"), &dialog);
    // A dialog's default button takes a Return that the focused widget lets through, so zero
    // clicks at the end show that the list kept the key for itself.
    button->setDefault(true);
    QSignalSpy pressed(button, &QPushButton::clicked);
    QSignalSpy opened(list, &FolderList::folderOpened);
    QVERIFY(list->Open(fixture.Path()));
    dialog.show();

    // The search starts at row 0 and stops at the first hit, ancestors included. With no hit,
    // value(0) below yields an invalid index instead of reading past the end.
    const QModelIndexList b = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                   QStringLiteral("b"), 1, Qt::MatchExactly);
    list->setCurrentIndex(b.value(0));
    // A single click only highlights.
    QCOMPARE(list->OpenPath(), fixture.Path());
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->OpenPath(), fixture.Path("b"));
    // One signal comes from the Open() call in the setup and one from Return; the spy was attached
    // before both.
    QCOMPARE(opened.count(), 2);
    QCOMPARE(pressed.count(), 0);
}

void TestFolderBrowser::pathLabelGivesUpLeadingFolders_data()
{
    QTest::addColumn<QString>("path");
    // A text whose width is the space available, so the cases hold for whatever font is in use.
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("shown");

    QTest::newRow("fits") << "/home/ann/projects"
                          << "/home/ann/projects"
                          << "/home/ann/projects";
    // The room is one letter short of "/.../ann/projects/bytetally", so "ann" has to go as well.
    QTest::newRow("one folder too many") << "/home/ann/projects/bytetally"
                                         << "/.../ann/projects/bytetall"
                                         << "/.../projects/bytetally";
    // The room equals the result's own width: an exact fit counts as fitting.
    QTest::newRow("only the last fits") << "/home/ann/projects/bytetally"
                                        << "/.../bytetally"
                                        << "/.../bytetally";
}

void TestFolderBrowser::pathLabelGivesUpLeadingFolders()
{
    QFETCH(QString, path);
    QFETCH(QString, room);
    QFETCH(QString, shown);
    const QFontMetrics metrics(QApplication::font());
    QCOMPARE(PathLabel::Shortened(path, metrics, metrics.horizontalAdvance(room)), shown);
}

void TestFolderBrowser::volumesLeaveOutMemoryFileSystems()
{
    const QByteArrayList volumes = DriveChooser::Volumes();
    QCOMPARE(volumes.value(0), QByteArray("/"));
    QVERIFY(!volumes.contains("/proc"));
    QVERIFY(!volumes.contains("/sys"));
    // Checked only where /dev/shm is a mount of its own; elsewhere it is a plain folder of another
    // volume.
    if (FileSystem::MountPointOf("/dev/shm") == "/dev/shm")
        QVERIFY(!volumes.contains("/dev/shm"));
}

void TestFolderBrowser::choosingAVolumeGoesBackToItsLastFolder()
{
    if (FileSystem::MountPointOf("/proc") != "/proc")
        QSKIP("needs /proc mounted as a volume of its own");
    Fixture fixture;
    QWidget window;
    auto* drives = new DriveChooser(&window);
    auto* list = new FolderList(&window);
    auto* label = new PathLabel(&window);
    // Declared after the window, so it is destroyed before the three widgets that the window owns.
    FolderBrowser browser(drives, list, label);

    QVERIFY(browser.OpenFolder(fixture.Path("b")));
    QCOMPARE(label->path(), fixture.Path("b"));
    // Moves to a second volume, so that the return below has a remembered folder to go back to.
    // The chooser must show /proc although Volumes() leaves it out.
    QVERIFY(browser.OpenFolder("/proc"));
    QCOMPARE(drives->currentText(), QStringLiteral("/proc"));

    const QByteArray home = FileSystem::MountPointOf(fixture.Path());
    // Stands in for the user picking the volume. If the temporary folder lies on "/", home is "/",
    // yet the browser must reopen b and not the volume's root.
    emit drives->volumeChosen(home);
    QCOMPARE(browser.OpenPath(), fixture.Path("b"));
    QCOMPARE(drives->currentText(), QString::fromUtf8(home));
}

BYTETALLY_TEST_MAIN(TestFolderBrowser)
#include "tst_FolderBrowser.moc"
