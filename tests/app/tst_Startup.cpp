// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"
#include "core/ProgramState.h"
#include "platform/FileError.h"
#include "platform/Timer.h"
#include "settings/SettingsFile.h"
#include "support/FileSizeLimit.h"
#include "support/ModalDriver.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "support/WriteCounter.h"
#include "ui/ErrorBox.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QtTest>
#include <QWindow>

namespace {
// Builds the program's forms against a settings file in a temporary current directory, then checks
// start-up, the ways of closing and the error box. A test writes the file first and creates Forms
// second, because the file is read while the forms are built. The global Form1, the dialogs and
// State are then inspected directly. Tests that need keys, clicks or focus go through
// showMainWindow before they act.
const QString FileName = QStringLiteral("Bytetall.ini");
// Ten header lines that put the window at (40, 30) with a 600 x 300 client.
const QByteArray Header = "30\r\n40\r\n600\r\n300\r\n250\r\n15\r\n0\r\n0\r\n0\r\n0\r\n";

// Folder `name`, made in the test's directory, as a watch line: the program
// counts nothing but the test's own folders.
QByteArray WatchLine(const TempCwd& cwd, const QString& name, const QByteArray& description)
{
    // The folder is made first, so the line names one that exists. The description goes in
    // unescaped and so must hold no double quote.
    QDir(cwd.path()).mkpath(name);
    return "\"" + QFile::encodeName(cwd.path() + '/' + name) + "\",\"" + description +
           "\",\"\"\r\n";
}

// The window as designed: a client area of 415 x 154, and 423 x 198 outer as
// the smallest size. Hidden, the window has the design size exactly; shown,
// it grows only where this platform's frame and menu bar leave less than the
// minimum.
void CheckDesignClientSize()
{
    // Compared before show(), since showing may enlarge the window.
    QCOMPARE(QSize(Form1->ClientWidth(), Form1->ClientHeight()), QSize(415, 154));
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const QMargins frame = Form1->windowHandle()->frameMargins();
    const int menu = Form1->centralWidget()->y();
    // With a frame of 1 left, right and below, 30 above, and a menu bar of 22, the width is
    // max(415, 421) = 421 and the height max(154, 145) = 154.
    const QSize expected(qMax(415, 423 - frame.left() - frame.right()),
                         qMax(154, 198 - frame.top() - frame.bottom() - menu));
    // Retried, because the window system may deliver the final size only after the window is
    // exposed.
    QTRY_COMPARE(Form1->centralWidget()->size(), expected);
    QCOMPARE(QSize(Form1->ClientWidth(), Form1->ClientHeight()), expected);
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void withoutSettingsFile();
    void emptySettingsFile();
    void storedGeometryIsApplied();
    void unreadableSettingsFile();
    void hugeStoredSizeIsBounded();

    void closeWritesTheFileOnce_data();
    void closeWritesTheFileOnce();
    void failedSaveAtCloseStalls_data();
    void failedSaveAtCloseStalls();

    void fileErrorNamesTheFile_data();
    void fileErrorNamesTheFile();
    void settingsFileThatIsALink_data();
    void settingsFileThatIsALink();
    void nameTooLongIsToldInTheTooltip();

    void errorText_data();
    void errorText();
    void errorEscapingAHandlerIsShown();

private:
    void showMainWindow();

    // Lives from init to cleanup.
    std::unique_ptr<TempCwd> cwd_;
};

void TestStartup::init()
{
    // State is global and outlasts the forms: a test that closes the window leaves Closing set,
    // which would change how the next one closes.
    State = ProgramState{};
    cwd_ = std::make_unique<TempCwd>();
}

void TestStartup::cleanup()
{
    // The test's local Forms is already destroyed here, so no window outlives the directory.
    cwd_.reset();
}

void TestStartup::showMainWindow()
{
    Form1->show();
    Form1->activateWindow();
    // Waits for activation, not just exposure, because keyboard focus depends on the window being
    // active.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestStartup::withoutSettingsFile()
{
    Forms forms;

    QCOMPARE(Form1->windowTitle(), QStringLiteral("Bytetally 1.00"));
    QCOMPARE(Form1->objectName(), QStringLiteral("Form1"));
    const WatchList& watches = Form1->Watches();
    QCOMPARE(watches.WatchCount(), 1);
    // Watches are numbered from 1 here, so Row(1) is the first one.
    QCOMPARE(watches.Row(1),
             (Watch{.Description = "Drive /", .SizeText = "---", .FolderPath = "/", .Extra = ""}));
    // The watch asked for a prompt first pass. It does not run here: it
    // would count the machine's whole root folder.
    QVERIFY(Form1->Timer1->Enabled());
    // An empty file, which gives no watch, leaves this at 100; see emptySettingsFile.
    QCOMPARE(Form1->Timer1->Interval(), 10u);
    // Must come before CheckDesignClientSize, which runs the event loop and would let the timer
    // fire. The size text that is still "---" afterwards shows that no pass ran.
    Form1->Timer1->setEnabled(false);
    CheckDesignClientSize();
    QCOMPARE(Form1->Top(), 129);
    QCOMPARE(Form1->Left(), 249);
    QCOMPARE(watches.Row(1).SizeText, QByteArray("---"));
    QCOMPARE(State.CountInterval, quint16(60));
    QCOMPARE(watches.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Dir"));
    QCOMPARE(watches.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    QCOMPARE(Form1->ColumnWidth(WatchList::PathColumn), 0);
    QCOMPARE(Form1->ColumnWidth(WatchList::ExtraColumn), 0);
    QVERIFY(Form1->acceptDrops());
    QVERIFY2(QDir(cwd_->path()).isEmpty(), "start-up must not write the file");

    // The dialogs, created after the main window and owned by it.
    QCOMPARE(frmAddFiles->objectName(), QStringLiteral("frmAddFiles"));
    QCOMPARE(frmAddFiles->windowTitle(), QStringLiteral("Add Directory - Bytetally"));
    QCOMPARE(AboutBox->objectName(), QStringLiteral("AboutBox"));
    QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About Bytetally"));
    QCOMPARE(AboutBox->Product->text(), QStringLiteral("Bytetally 1.00"));
    QCOMPARE(frmSettings->objectName(), QStringLiteral("frmSettings"));
    QCOMPARE(frmSettings->windowTitle(), QStringLiteral("Precerences - Bytetally 1.00"));
    QCOMPARE(frmEditWatch->objectName(), QStringLiteral("frmEditWatch"));
    QCOMPARE(frmEditWatch->windowTitle(), QStringLiteral("Edit watch - Bytetally"));
    for (QWidget* dialog :
         {static_cast<QWidget*>(frmAddFiles), static_cast<QWidget*>(AboutBox),
          static_cast<QWidget*>(frmSettings), static_cast<QWidget*>(frmEditWatch)})
        QCOMPARE(dialog->parentWidget(), Form1);
    // Both dialogs start from the process's current directory, which the test has made its own.
    QCOMPARE(State.SavedAddDir, cwd_->encodedPath());
    QCOMPARE(State.SavedEditDir, cwd_->encodedPath());
}

void TestStartup::emptySettingsFile()
{
    // A file that exists but is empty is not the same as no file: the default watch on the root is
    // not added.
    cwd_->write(FileName, {});
    Forms forms;

    QCOMPARE(Form1->Watches().WatchCount(), 0);
    // The grid keeps two rows even when there is no watch, so RowCount cannot stand in for
    // WatchCount.
    QCOMPARE(Form1->Watches().RowCount(), 2);
    QCOMPARE(Form1->Timer1->Interval(), 100u);
    CheckDesignClientSize();
}

void TestStartup::storedGeometryIsApplied()
{
    cwd_->write(FileName, Header + WatchLine(*cwd_, "watched", "root"));
    Forms forms;
    showMainWindow();

    QCOMPARE(Form1->ClientWidth(), 600);
    QCOMPARE(Form1->ClientHeight(), 300);
    QCOMPARE(State.CountInterval, quint16(15));
    // The grid was fitted to 600 x 300 before line 5 was read, and showing
    // the window did not lay it out again.
    QCOMPARE(Form1->StringGrid1->geometry(), QRect(4, 0, 592, 251));
    QCOMPARE(Form1->ColumnWidth(0), 250);
    // The second column takes what the first leaves: the grid is 600 less 4 on each side, 592, and
    // 592 - 250 = 342.
    QCOMPARE(Form1->ColumnWidth(1), 592 - 250);
    QCOMPARE(Form1->cmdClose->pos(), QPoint(526, 268));
    QCOMPARE(Form1->lblActiveSignal->pos(), QPoint(494, 268));
    QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("root"));
}

void TestStartup::unreadableSettingsFile()
{
    // A folder under the file's name exists but cannot be read as a file, and this holds even for
    // a user whom permission bits would not stop.
    QVERIFY(QDir(cwd_->path()).mkdir(FileName));
    // Must exist before Forms, whose construction brings up the modal box and waits for its
    // answer.
    BoxAnswerer box;
    Forms forms;

    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bytetally"));
    QCOMPARE(box.icon, int(QMessageBox::Critical));
    QVERIFY(box.okOnly);
    // The wording comes from the system, so only a non-empty text and its closing full stop are
    // checked.
    QVERIFY2(box.text.endsWith(u'.') && box.text.size() > 1, qPrintable(box.text));

    // The rest of the main window's creation did not run...
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    QCOMPARE(Form1->Watches().headerData(0, Qt::Horizontal).toString(), QString());
    // Still 140, where a completed start-up sets both columns to 0.
    QCOMPARE(Form1->ColumnWidth(WatchList::PathColumn), 140);
    QCOMPARE(Form1->ColumnWidth(WatchList::ExtraColumn), 140);
    QVERIFY(!Form1->acceptDrops());
    // ...but start-up went on with the dialogs.
    QVERIFY(frmEditWatch);
    QCOMPARE(State.SavedEditDir, cwd_->encodedPath());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Bytetally 1.00"));
}

void TestStartup::hugeStoredSizeIsBounded()
{
    // Both sizes are 2147483647, the second written in hexadecimal, far above the 16777215 a size
    // may reach. The column width of -5 is raised to 0. The file ends after five of the ten header
    // lines.
    cwd_->write(FileName, "0\r\n0\r\n2147483647\r\n$7FFFFFFF\r\n-5\r\n");
    Forms forms;
    showMainWindow();

    const QSize desktop = Form1->screen()->availableVirtualSize();
    QVERIFY(Form1->width() <= desktop.width());
    QVERIFY(Form1->height() <= desktop.height());
    QCOMPARE(Form1->ColumnWidth(0), 0);
}

void TestStartup::closeWritesTheFileOnce_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Close button") << QStringLiteral("button");
    QTest::newRow("Esc in the grid") << QStringLiteral("esc");
    QTest::newRow("close box") << QStringLiteral("close box");
}

void TestStartup::closeWritesTheFileOnce()
{
    QFETCH(QString, route);
    cwd_->write(FileName, Header + WatchLine(*cwd_, "watched", "root"));
    Forms forms;
    showMainWindow();
    const QByteArray added = WatchLine(*cwd_, "added", "added");
    // Changes the list in memory only, so the new watch can reach the file only through the save
    // at closing.
    Form1->Watches().AddWatchRow(QFile::encodeName(cwd_->path() + "/added"), "added", "");
    // Created after the test's own write, so that it counts just what closing does.
    WriteCounter writes(cwd_->path(), FileName);

    if (route == QLatin1String("button")) {
        QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
    } else if (route == QLatin1String("esc")) {
        // A click in the grid gives it the focus; the key goes to whatever
        // has the focus then.
        QWidget* viewport = Form1->StringGrid1->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          Form1->StringGrid1->visualRect(Form1->Watches().index(0, 0)).center());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->StringGrid1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        Form1->close();
    }

    // Retried, since a route may close the window through a posted event.
    QTRY_VERIFY(!Form1->isVisible());
    QVERIFY(State.Closing);
    // Exactly one: a route that saved in its own handler and again as the window closed would give
    // 2.
    QCOMPARE(writes.count(), 1);
    // The new watch is the last line of the file; the header before it may differ with the
    // platform's window placement.
    QVERIFY(cwd_->read(FileName).endsWith(added));
}

void TestStartup::failedSaveAtCloseStalls_data()
{
    QTest::addColumn<bool>("viaButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("close box") << false;
}

void TestStartup::failedSaveAtCloseStalls()
{
    QFETCH(bool, viaButton);
    const QByteArray old = Header + WatchLine(*cwd_, "watched", "root");
    cwd_->write(FileName, old);
    Forms forms;
    showMainWindow();
    WatchLine(*cwd_, "more", "");
    for (int i = 0; i < 20; ++i)
        Form1->Watches().AddWatchRow(QFile::encodeName(cwd_->path() + "/more"),
                                     "more than the file may hold", "");
    WriteCounter writes(cwd_->path(), FileName);

    {
        FileSizeLimit limit(rlim_t(old.size()));
        BoxAnswerer box;
        if (viaButton)
            QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
        else
            Form1->close();
        QTRY_VERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Bytetally"));
        QCOMPARE(box.text, QStringLiteral("Bytetall.ini: File too large."));
        QCOMPARE(box.icon, int(QMessageBox::Critical));
        QVERIFY(box.okOnly);
    }

    // Closing stalled: still running, Closing set, the old file whole, and
    // the focus back on Add once the window is active again. A close asked
    // for later would be a posted event: deliver them all.
    QCoreApplication::sendPostedEvents();
    QVERIFY(Form1->isVisible());
    QVERIFY(State.Closing);
    QCOMPARE(cwd_->read(FileName), old);
    QVERIFY(Form1->focusWidget() != Form1->cmdAdd);
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->cmdAdd));

    // A close request now ends the program without another save.
    Form1->close();
    QTRY_VERIFY(!Form1->isVisible());
    QCOMPARE(writes.count(), 0);
    QCOMPARE(cwd_->read(FileName), old);
}

void TestStartup::fileErrorNamesTheFile_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("madeOnSave");
    // When the error comes: at start, or at the save on closing.
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QString>("text");

    QTest::newRow("read, a folder in place of the file")
        << FileName << false << true << FileName + ": file to open is a directory.";
    QTest::newRow("save, the file's folder missing")
        << "missing/folder/list.ini" << false << false
        << "missing/folder/list.ini: No such file or directory.";
    QTest::newRow("save, a file in place of the folder to make")
        << "blocked/folder/list.ini" << true << false << "%1/blocked/folder: Not a directory.";
}

// Whatever fails with a file, the error box says which file: the user may
// have named it, or a link led elsewhere.
void TestStartup::fileErrorNamesTheFile()
{
    QFETCH(QString, settings);
    QFETCH(bool, madeOnSave);
    QFETCH(bool, atStart);
    QFETCH(QString, text);
    if (atStart)
        QVERIFY(QDir(cwd_->path()).mkdir(settings));
    if (madeOnSave)
        cwd_->write(QStringLiteral("blocked"), "a file");
    const SettingsFile file(madeOnSave ? cwd_->path() + u'/' + settings : settings,
                            madeOnSave ? SettingsFile::Folder::MadeOnSave
                                       : SettingsFile::Folder::MustExist);
    std::optional<BoxAnswerer> box(std::in_place);
    Forms forms(file);
    if (!atStart) {
        QVERIFY(!box->seen);
        Form1->Timer1->setEnabled(false);
        showMainWindow();
        box.emplace();
        QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
    }

    QTRY_VERIFY(box->seen);
    QCOMPARE(box->title, QStringLiteral("Bytetally"));
    QCOMPARE(box->icon, int(QMessageBox::Critical));
    QCOMPARE(box->text, text.replace(QStringLiteral("%1"), cwd_->path()));
}

void TestStartup::settingsFileThatIsALink_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("to a file") << true;
    QTest::newRow("to a missing file") << false;
}

// A settings file may be a link, to a file or to none yet: the list is read
// from where it leads and saved there, and the link stays. A link to a file
// that is missing starts a new list, as no file does, and says so.
void TestStartup::settingsFileThatIsALink()
{
    QFETCH(bool, targetThere);
    QVERIFY(QDir(cwd_->path()).mkdir(QStringLiteral("elsewhere")));
    const QString target = QStringLiteral("elsewhere/list.ini");
    if (targetThere)
        cwd_->write(target, Header + WatchLine(*cwd_, "watched", "root"));
    QVERIFY(QFile::link(target, FileName));
    const QString linkTarget = QFileInfo(FileName).symLinkTarget();

    // The window's first pass may begin while the box is up, on a slow or
    // loaded machine, and count the new list's "/": no pass starts, and one
    // begun stops, since the test looks only at the box, the list and the
    // file.
    BoxAnswerer box([] {
        Form1->Timer1->setEnabled(false);
        State.AbortScan = true;
    });
    Forms forms;

    QCOMPARE(box.seen, !targetThere);
    if (!targetThere) {
        QCOMPARE(box.title, QStringLiteral("Bytetally"));
        QCOMPARE(box.icon, int(QMessageBox::Warning));
        QVERIFY(box.okOnly);
        QCOMPARE(box.text, QStringLiteral("Bytetall.ini is a link to elsewhere/list.ini, which is "
                                          "missing. The list starts as a new one and is saved to "
                                          "elsewhere/list.ini."));
    }
    // The whole of the window's creation ran; the list is the file's, or a
    // new list's.
    QCOMPARE(Form1->Watches().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Dir"));
    QVERIFY(Form1->acceptDrops());
    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).FolderPath,
             targetThere ? QFile::encodeName(cwd_->path() + "/watched") : QByteArray("/"));
    Form1->Timer1->setEnabled(false);
    showMainWindow();

    QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
    QTRY_VERIFY(!Form1->isVisible());
    QCOMPARE(QFileInfo(FileName).symLinkTarget(), linkTarget);
    QCOMPARE(cwd_->read(target), SettingsFile::SettingsText(*Form1));
    QVERIFY(QDir(cwd_->path()).entryList(QDir::Files | QDir::Hidden | QDir::System) ==
            QStringList{FileName});
    QCOMPARE(QDir(cwd_->path() + "/elsewhere").entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("list.ini")});
}

// A watch whose path holds a name longer than the system takes is not found,
// and the size cell's tooltip tells why; a missing folder's tells nothing.
void TestStartup::nameTooLongIsToldInTheTooltip()
{
    const QByteArray tooLong = QFile::encodeName(cwd_->path()) + '/' + QByteArray(300, 'n');
    const QByteArray missing = QFile::encodeName(cwd_->path()) + "/missing";
    cwd_->write(FileName, Header + "\"" + tooLong + "\",\"long\",\"\"\r\n\"" + missing +
                              "\",\"missing\",\"\"\r\n");
    Forms forms;
    const WatchList& watches = Form1->Watches();
    QCOMPARE(watches.WatchCount(), 2);
    const QModelIndex longCell = watches.index(0, WatchList::SizeColumn);
    const QModelIndex missingCell = watches.index(1, WatchList::SizeColumn);

    QCOMPARE(longCell.data().toString(), QStringLiteral("Not found!"));
    QCOMPARE(longCell.data(Qt::ToolTipRole).toString(),
             QStringLiteral("A name in the folder's path is longer than the system takes."));
    QCOMPARE(missingCell.data().toString(), QStringLiteral("Not found!"));
    QVERIFY(missingCell.data(Qt::ToolTipRole).isNull());
}

void TestStartup::errorText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");

    // These rows fix when a full stop is added: not to an empty text, nor after a full stop, an
    // exclamation mark, a closing parenthesis or a blank.
    QTest::newRow("plain") << "Disk full"
                           << "Disk full.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation") << "Oops!"
                                 << "Oops!";
    QTest::newRow("parenthesis") << "Failed (5)"
                                 << "Failed (5)";
    QTest::newRow("blank at the end") << "Failed "
                                      << "Failed ";
    // A slash is character 47, right after the full stop's 46, and is the lowest ending in these
    // rows that still gets a full stop.
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("non-ASCII") << QStringLiteral("Café") << QStringLiteral("Café.");
    QTest::newRow("empty") << ""
                           << "";
}

void TestStartup::errorText()
{
    QFETCH(QString, description);
    QFETCH(QString, text);
    QCOMPARE(ErrorBox::ErrorText(description), text);
}

void TestStartup::errorEscapingAHandlerIsShown()
{
    bool laterHandlerRan = false;
    BoxAnswerer box;
    // Thrown from inside the event loop, with no Forms created, so the box has to appear without a
    // main window.
    QTimer::singleShot(0, qApp, [] { throw FileError(QStringLiteral("Disk full")); });
    // Due after the throwing handler; that it runs shows the event loop survived the error.
    QTimer::singleShot(20, qApp, [&] { laterHandlerRan = true; });

    QTRY_VERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Bytetally"));
    QCOMPARE(box.text, QStringLiteral("Disk full."));
    QVERIFY(box.okOnly);
    QTRY_VERIFY(laterHandlerRan);
}

BYTETALLY_TEST_MAIN(TestStartup)
#include "tst_Startup.moc"
