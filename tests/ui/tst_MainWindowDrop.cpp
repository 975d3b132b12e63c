// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"
#include "support/WriteCounter.h"
#include "ui/Unit1.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/WatchList.h"

#include <QMimeData>
#include <QTableView>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Sends a drop of `urls` to the grid, as the desktop's file manager would.
void DropOn(QWidget* target, const QList<QUrl>& urls)
{
    // The events keep only a pointer to this object, so it must outlive both. It does, because
    // sendEvent returns after the event has been handled.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // Qt settles on the enter event which widget takes the drag, so it has to come before the
    // drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Drops lists of URLs on the grid and checks what becomes of them in the watch list, in the
// settings file and in a pass that is already running. Each test starts the program, sends its
// drop through DropOn, and then compares rows, texts or the number of writes that a WriteCounter
// saw.
class TestMainWindowDrop : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void droppedFoldersBecomeWatches();
    void droppedFolderKeepsEveryByteOfItsName();
    void droppedFilesChangeNothing();
    void dropDuringAPassIsCountedInIt();
};

void TestMainWindowDrop::droppedFoldersBecomeWatches()
{
    program_->Start({});
    const QString dir = program_->cwd.path();
    for (const char* name : {"one", "two", "three.d"})
        program_->Folder(name);
    // Set up after the program has started, so that writes made during the start are not counted.
    WriteCounter writes(dir, QStringLiteral("Bytetall.ini"));

    // The settings file in the middle is an existing plain file. It must give no watch and must
    // not stop the folder after it from being added.
    DropOn(Form1->StringGrid1->viewport(),
           {QUrl::fromLocalFile(dir + "/one"), QUrl::fromLocalFile(dir + "/two"),
            QUrl::fromLocalFile(dir + "/Bytetall.ini"), QUrl::fromLocalFile(dir + "/three.d")});

    const WatchList& watches = Form1->Watches();
    QCOMPARE(watches.WatchCount(), 3);
    const QStringList names{"one", "two", "three.d"};
    for (int row = 1; row <= 3; ++row) {
        const Watch& watch = watches.Row(row);
        QCOMPARE(watch.FolderPath, program_->Path(names[row - 1]));
        QCOMPARE(watch.Description, DefaultDescription(watch.FolderPath, false));
        QVERIFY(watch.Description.startsWith(names[row - 1].toUtf8() + " on /"));
        QCOMPARE(watch.Extra, QByteArray());
    }
    // One write for each folder added, and none for the plain file.
    QCOMPARE(writes.count(), 3);
    QCOMPARE(program_->SettingsFile().count("\r\n"), 13);
}

void TestMainWindowDrop::droppedFolderKeepsEveryByteOfItsName()
{
    program_->Start({});
    // A name that is not UTF-8, as the file manager sends it: percent-encoded.
    const QByteArray path = program_->cwd.encodedPath() + "/caf\xe9 \xff";
    // Made from the raw bytes, because a QString could not be relied on to carry \xe9 and \xff,
    // which are not valid UTF-8 here.
    QVERIFY(::mkdir(path.constData(), 0700) == 0);
    // toPercentEncoding leaves the slashes alone and turns \xe9 into %E9, so the URL itself is
    // plain ASCII.
    DropOn(Form1->StringGrid1->viewport(),
           {QUrl::fromEncoded("file://" + path.toPercentEncoding("/"))});

    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).FolderPath, path);
    QVERIFY(program_->SettingsFile().contains("\"" + path + "\""));
}

void TestMainWindowDrop::droppedFilesChangeNothing()
{
    program_->Start({});
    program_->cwd.write("file.txt", "x");
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    // An existing file, a path where nothing exists, and a URL that is not local: none of them is
    // a folder to watch.
    DropOn(Form1->StringGrid1->viewport(), {QUrl::fromLocalFile(program_->cwd.path() + "/file.txt"),
                                            QUrl::fromLocalFile(program_->cwd.path() + "/gone"),
                                            QUrl(QStringLiteral("https://example.org/folder"))});
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    // A drop that adds nothing must not even rewrite the settings with the same contents.
    QCOMPARE(writes.count(), 0);
}

void TestMainWindowDrop::dropDuringAPassIsCountedInIt()
{
    program_->Folder("A", 5, 10);
    // One file of 7 bytes, and five of 10 bytes in A, give the "7" and "50" expected below.
    program_->Folder("dropped", 1, 7);
    program_->Start({"A"});
    program_->DuringFirstWalk([this] {
        DropOn(Form1->StringGrid1->viewport(),
               {QUrl::fromLocalFile(program_->cwd.path() + "/dropped")});
    });
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    // Two texts a row show that the pass took in the new row and went on. A sweep started over
    // would have left "---" and a second placeholder in between.
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "7"}));
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "50"}));
}

BYTETALLY_TEST_MAIN(TestMainWindowDrop)
#include "tst_MainWindowDrop.moc"
