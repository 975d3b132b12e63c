#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "shell/FileManager.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "support/WriteCounter.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "watchlist/DefaultDescription.h"
#include "watchlist/WatchList.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <QWindow>
#include <sys/stat.h>

namespace {

// Sends a drop of `urls` to the grid, as the desktop's file manager would.
void DropOn(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Moves the pointer over `widget` to `at`, as the window system reports it.
void MoveMouse(QWidget* widget, const QPoint& at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

QPoint RowCentre(int row)
{
    return Form1->StringGrid1->visualRect(Form1->Watches().index(row - 1, 0)).center();
}

// Right-clicks grid row `row` (the pointer moving there first) and picks
// `action` from the pop-up menu.
void RightClickAndPick(int row, QAction* action)
{
    QWidget* viewport = Form1->StringGrid1->viewport();
    const QPoint at = RowCentre(row);
    MoveMouse(viewport, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuEvent);
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    QSignalSpy triggered(action, &QAction::triggered);
    Form1->PopupMenu1->setActiveAction(action);
    PressKey(Qt::Key_Return);
    QTRY_COMPARE(triggered.count(), 1);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file manager.
    void openUrl(const QUrl& url) { opened.append(url); }

private slots:
    void init();
    void cleanup();

    void resizeLaysOutTheControls_data();
    void resizeLaysOutTheControls();
    void windowKeepsItsMinimumSize();
    void keysReachTheirCommands_data();
    void keysReachTheirCommands();
    void menuItemsReachTheirCommands_data();
    void menuItemsReachTheirCommands();
    void doubleClickAnywhereRunsEdit_data();
    void doubleClickAnywhereRunsEdit();
    void sizeColumnIsRightAligned();
    void sizeTooWideForItsCellShowsItIsCut();
    void rightClickActsOnTheRowUnderThePointer_data();
    void rightClickActsOnTheRowUnderThePointer();
    void restingPointerHoldsTheSelection();
    void exploreHandsThePathOverUnchanged_data();
    void exploreHandsThePathOverUnchanged();
    void droppedFoldersBecomeWatches();
    void droppedFolderKeepsEveryByteOfItsName();
    void droppedFilesChangeNothing();
    void dropDuringAPassIsCountedInIt();
    void dialogDuringAPassRestartsTheSweep_data();
    void dialogDuringAPassRestartsTheSweep();
    void dialogWhileIdleRestartsTheCountdown();

private:
    // The program on folders A, B, C of 1, 2 and 3 files of 10 bytes.
    void StartOnThreeFolders();
    // Runs `command`, answers the dialog it opens by closing it, and gives
    // the dialog's object name ("" when none opened).
    QString DialogOpenedBy(const std::function<void()>& command);

    std::unique_ptr<RunningProgram> program_;
    QList<QUrl> opened;
};

void TestMainWindow::init()
{
    program_ = std::make_unique<RunningProgram>();
    opened.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void TestMainWindow::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    program_.reset();
}

void TestMainWindow::StartOnThreeFolders()
{
    program_->Folder("A", 1, 10);
    program_->Folder("B", 2, 10);
    program_->Folder("C", 3, 10);
    program_->Start({"A", "B", "C"});
    QTRY_COMPARE(program_->log->texts[3].size(), 2);
}

QString TestMainWindow::DialogOpenedBy(const std::function<void()>& command)
{
    QString name;
    ModalDriver driver([&](QWidget* dialog) {
        name = dialog->objectName();
        dialog->close();
    });
    // A dialog opens inside the command, which returns once the driver has
    // closed it.
    command();
    return name;
}

void TestMainWindow::resizeLaysOutTheControls_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("grid");
    QTest::addColumn<int>("column0");
    QTest::addColumn<int>("closeLeft");
    QTest::addColumn<int>("buttonTop");
    QTest::addColumn<int>("spinnerLeft");

    QTest::newRow("worked example")
        << QSize(600, 300) << QRect(4, 0, 592, 251) << 448 << 526 << 268 << 494;
    QTest::newRow("100 wider") << QSize(700, 300) << QRect(4, 0, 692, 251) << 548 << 626 << 268
                               << 594;
    QTest::newRow("50 taller") << QSize(600, 350) << QRect(4, 0, 592, 301) << 448 << 526 << 318
                               << 494;
}

void TestMainWindow::resizeLaysOutTheControls()
{
    QFETCH(QSize, client);
    QFETCH(QRect, grid);
    QFETCH(int, column0);
    QFETCH(int, closeLeft);
    QFETCH(int, buttonTop);
    QFETCH(int, spinnerLeft);

    program_->Start({});
    Form1->setColumnWidth(WatchList::SizeColumn, 140);
    Form1->resize(client.width(), client.height() + Form1->menuBar()->height());
    QTRY_COMPARE(QSize(Form1->ClientWidth(), Form1->ClientHeight()), client);

    QCOMPARE(Form1->StringGrid1->geometry(), grid);
    QCOMPARE(Form1->ColumnWidth(0), column0);
    QCOMPARE(Form1->ColumnWidth(1), 140);
    QCOMPARE(Form1->cmdClose->pos(), QPoint(closeLeft, buttonTop));
    QCOMPARE(Form1->lblActiveSignal->pos(), QPoint(spinnerLeft, buttonTop));
    QCOMPARE(Form1->cmdAdd->pos(), QPoint(4, buttonTop));
    QCOMPARE(Form1->cmdEdit->pos(), QPoint(77, buttonTop));
    QCOMPARE(Form1->cmdRemove->pos(), QPoint(149, buttonTop));
    QCOMPARE(Form1->cmdCountNow->pos(), QPoint(238, buttonTop));
}

void TestMainWindow::windowKeepsItsMinimumSize()
{
    program_->Start({});
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->resize(10, 10);
    // 423 x 198 outer: the client area is smaller by this platform's frame
    // and the menu bar.
    const QMargins frame = Form1->windowHandle()->frameMargins();
    QCOMPARE(Form1->frameGeometry().size(), QSize(423, 198));
    QCOMPARE(Form1->centralWidget()->size(),
             QSize(423 - frame.left() - frame.right(),
                   198 - frame.top() - frame.bottom() - Form1->centralWidget()->y()));
}

void TestMainWindow::keysReachTheirCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("buttonsDisabled");
    QTest::addColumn<QString>("dialog");

    const int none = Qt::NoModifier;
    QTest::newRow("Ins") << int(Qt::Key_Insert) << none << false << "frmAddFiles";
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << false << "frmAddFiles";
    QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << false << "frmSettings";
    QTest::newRow("F1") << int(Qt::Key_F1) << none << false << "AboutBox";
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << false
                            << "frmEditWatch";
    QTest::newRow("Ctrl+W, Edit disabled")
        << int(Qt::Key_W) << int(Qt::ControlModifier) << true << "frmEditWatch";
    QTest::newRow("Del") << int(Qt::Key_Delete) << none << false << "";
    QTest::newRow("Del, Remove disabled") << int(Qt::Key_Delete) << none << true << "";
}

void TestMainWindow::keysReachTheirCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, buttonsDisabled);
    QFETCH(QString, dialog);

    StartOnThreeFolders();
    Form1->cmdRemove->setEnabled(!buttonsDisabled);
    Form1->cmdEdit->setEnabled(!buttonsDisabled);
    // The keys act with the grid focused: Tab from Close, past Add.
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));

    const QString opened =
        DialogOpenedBy([&] { PressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
    QCOMPARE(opened, dialog);
    if (key == Qt::Key_Delete)
        QCOMPARE(Form1->Watches().WatchCount(), 2);
    else
        QCOMPARE(Form1->Watches().WatchCount(), 3);
}

void TestMainWindow::menuItemsReachTheirCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("dialog");

    QTest::newRow("Add watch") << "Addwatch1"
                               << "frmAddFiles";
    QTest::newRow("Remove watch") << "Removewatch1"
                                  << "";
    QTest::newRow("Preferences") << "Settings"
                                 << "frmSettings";
    QTest::newRow("Watch") << "Watch1"
                           << "frmEditWatch";
    QTest::newRow("About") << "About1"
                           << "AboutBox";
    QTest::newRow("Exit") << "Exit1"
                          << "";
}

void TestMainWindow::menuItemsReachTheirCommands()
{
    QFETCH(QString, item);
    QFETCH(QString, dialog);

    StartOnThreeFolders();
    // The menu calls the command itself: disabled buttons do not matter.
    Form1->cmdRemove->setEnabled(false);
    Form1->cmdEdit->setEnabled(false);
    auto* action = Form1->findChild<QAction*>(item);
    QVERIFY(action);
    QCOMPARE(DialogOpenedBy([&] { action->trigger(); }), dialog);
    if (item == QLatin1String("Removewatch1"))
        QCOMPARE(Form1->Watches().WatchCount(), 2);
    if (item == QLatin1String("Exit1"))
        QTRY_VERIFY(!Form1->isVisible());
}

void TestMainWindow::doubleClickAnywhereRunsEdit_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("on a row") << "row";
    QTest::newRow("on the header") << "header";
    QTest::newRow("below the last row") << "below";
}

void TestMainWindow::doubleClickAnywhereRunsEdit()
{
    QFETCH(QString, where);
    StartOnThreeFolders();
    QWidget* target = Form1->StringGrid1->viewport();
    QPoint at = RowCentre(2);
    if (where == QLatin1String("header")) {
        target = Form1->StringGrid1->horizontalHeader();
        at = target->rect().center();
    } else if (where == QLatin1String("below")) {
        at = QPoint(10, target->height() - 5);
    }
    QString description;
    ModalDriver driver([&](QWidget* dialog) {
        description = frmEditWatch->edtBeskrivelse->text();
        dialog->close();
    });
    // A double-click is a click, then a second press that reports itself.
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    QTRY_VERIFY(!description.isEmpty());
    // The row selected at that moment: the click on row 2 selected it.
    QCOMPARE(description,
             where == QLatin1String("row") ? QStringLiteral("B") : QStringLiteral("A"));
}

void TestMainWindow::sizeColumnIsRightAligned()
{
    StartOnThreeFolders();
    const QTableView* grid = Form1->StringGrid1;
    const QImage image = grid->viewport()->grab().toImage();
    const QPalette palette = grid->palette();

    // Row 1 is selected: its size cell has the highlight behind the
    // highlight-text colour; row 2 the base colour behind the text colour.
    for (int row : {1, 2}) {
        const QRect cell = grid->visualRect(Form1->Watches().index(row - 1, WatchList::SizeColumn));
        const QColor background = image.pixelColor(cell.x() + 1, cell.y() + 1);
        QCOMPARE(background, palette.color(row == 1 ? QPalette::Highlight : QPalette::Base));
        int firstInk = -1;
        int lastInk = -1;
        for (int x = cell.left(); x <= cell.right(); ++x) {
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                if (image.pixelColor(x, y) != background) {
                    firstInk = firstInk < 0 ? x : firstInk;
                    lastInk = x;
                    break;
                }
            }
        }
        // "10" or "20": its ink ends just inside the 2-pixel margin, far from
        // the cell's left edge.
        QVERIFY2(lastInk <= cell.right() - SizeColumnDelegate::Margin &&
                     lastInk >= cell.right() - SizeColumnDelegate::Margin - 3,
                 qPrintable(
                     QStringLiteral("ink ends at %1, cell at %2").arg(lastInk).arg(cell.right())));
        QVERIFY(firstInk > cell.center().x());
    }
    // A fixed-pitch face: narrow and wide letters take the same room.
    const QFontMetrics metrics(SizeColumnDelegate::SizeFont(grid->font()));
    QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiii")),
             metrics.horizontalAdvance(QStringLiteral("MMMM")));
}

void TestMainWindow::sizeTooWideForItsCellShowsItIsCut()
{
    StartOnThreeFolders();
    QTableView* grid = Form1->StringGrid1;
    const QByteArray total = "12,345,678,904";
    Form1->Watches().setSizeText(2, total);
    // The user drags the size column narrower than the total.
    grid->horizontalHeader()->resizeSection(WatchList::SizeColumn, 60);
    const QRect cell = grid->visualRect(Form1->Watches().index(1, WatchList::SizeColumn));
    const QFontMetrics metrics(SizeColumnDelegate::SizeFont(grid->font()));
    QVERIFY(metrics.horizontalAdvance(QString::fromLatin1(total)) > cell.width());

    // Its right end stays, behind an ellipsis that says the rest is cut: a
    // bare "5,678,904" would read as a total a thousand times smaller.
    const QString shown = SizeColumnDelegate::ShownText(cell, metrics, QString::fromLatin1(total));
    QVERIFY2(shown.startsWith(QChar(0x2026)) && total.endsWith(shown.mid(1).toLatin1()),
             qPrintable(shown));
    QVERIFY(metrics.horizontalAdvance(shown) <= cell.width() - 2 * SizeColumnDelegate::Margin);

    // What is painted is that text: the ink keeps clear of the cell's left
    // edge, where a bare cut would start right at it.
    const QImage image = grid->viewport()->grab().toImage();
    const QColor background = image.pixelColor(cell.x() + 1, cell.y() + 1);
    int firstInk = -1;
    for (int x = cell.left(); x <= cell.right() && firstInk < 0; ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            if (image.pixelColor(x, y) != background) {
                firstInk = x;
                break;
            }
    QVERIFY2(
        firstInk >= cell.left() + SizeColumnDelegate::Margin,
        qPrintable(QStringLiteral("ink from %1, cell from %2").arg(firstInk).arg(cell.left())));
}

void TestMainWindow::rightClickActsOnTheRowUnderThePointer_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("Explore") << "Explore1";
    QTest::newRow("Edit") << "Edit2";
    QTest::newRow("Remove") << "Remove1";
}

void TestMainWindow::rightClickActsOnTheRowUnderThePointer()
{
    QFETCH(QString, item);
    StartOnThreeFolders();
    QCOMPARE(Form1->SelectedRow(), 1);
    auto* action = Form1->findChild<QAction*>(item);

    QString edited;
    ModalDriver driver([&](QWidget* dialog) {
        edited = frmEditWatch->edtBeskrivelse->text();
        dialog->close();
    });
    RightClickAndPick(3, action);

    if (item == QLatin1String("Explore1")) {
        QCOMPARE(Form1->SelectedRow(), 3);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path("C"));
    } else if (item == QLatin1String("Edit2")) {
        QTRY_COMPARE(edited, QStringLiteral("C"));
    } else {
        // Row 3 went; the selection falls back to the new last row.
        QCOMPARE(Form1->SelectedRow(), 2);
        QCOMPARE(Form1->Watches().WatchCount(), 2);
        QCOMPARE(Form1->Watches().Row(2).Description, QByteArray("B"));
    }
}

void TestMainWindow::restingPointerHoldsTheSelection()
{
    StartOnThreeFolders();
    QTableView* grid = Form1->StringGrid1;
    PressKey(Qt::Key_Tab);
    PressKey(Qt::Key_Tab);
    QCOMPARE(Focused(), static_cast<QWidget*>(grid));

    // Never over the grid: the arrow keys move the selection.
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Up);
    QCOMPARE(Form1->SelectedRow(), 1);

    // Once the pointer has rested on row 2 (and left), the selection goes
    // back to row 2 after each move.
    MoveMouse(grid->viewport(), RowCentre(2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, RowCentre(2));
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 2);

    // A right-click below the last row leaves the selection alone.
    const QPoint below(10, grid->viewport()->height() - 5);
    MoveMouse(grid->viewport(), below);
    QCOMPARE(State.HotRow, -1);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, below,
                                grid->viewport()->mapToGlobal(below));
    QApplication::sendEvent(grid->viewport(), &menuEvent);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QApplication::activePopupWidget()->close();
    QCOMPARE(Form1->SelectedRow(), 2);
    PressKey(Qt::Key_Down);
    QCOMPARE(Form1->SelectedRow(), 3);
}

void TestMainWindow::exploreHandsThePathOverUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks and quotes") << "a folder 'with' \"quotes\"";
    QTest::newRow("shell syntax") << "x; touch pwned $(touch pwned2) `id` &";
    QTest::newRow("percent and hash") << "100% #1";
}

void TestMainWindow::exploreHandsThePathOverUnchanged()
{
    QFETCH(QString, name);
    program_->Folder(name);
    program_->Start({});
    Form1->Watches().AddWatchRow(program_->Path(name), "odd", "");
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(1, 0));
    RightClickAndPick(2, Form1->Explore1);

    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened[0].scheme(), QStringLiteral("file"));
    QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path(name));
    QCOMPARE(FileManager::FolderUrl(program_->Path(name)), opened[0]);
    QVERIFY(!program_->cwd.exists("pwned") && !program_->cwd.exists("pwned2"));
}

void TestMainWindow::droppedFoldersBecomeWatches()
{
    program_->Start({});
    const QString dir = program_->cwd.path();
    for (const char* name : {"one", "two", "three.d"})
        program_->Folder(name);
    WriteCounter writes(dir, QStringLiteral("Bytetall.ini"));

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
    QCOMPARE(writes.count(), 3);
    QCOMPARE(program_->SettingsFile().count("\r\n"), 13);
}

void TestMainWindow::droppedFolderKeepsEveryByteOfItsName()
{
    program_->Start({});
    // A name that is not UTF-8, as the file manager sends it: percent-encoded.
    const QByteArray path = program_->cwd.encodedPath() + "/caf\xe9 \xff";
    QVERIFY(::mkdir(path.constData(), 0700) == 0);
    DropOn(Form1->StringGrid1->viewport(),
           {QUrl::fromEncoded("file://" + path.toPercentEncoding("/"))});

    QCOMPARE(Form1->Watches().WatchCount(), 1);
    QCOMPARE(Form1->Watches().Row(1).FolderPath, path);
    QVERIFY(program_->SettingsFile().contains("\"" + path + "\""));
}

void TestMainWindow::droppedFilesChangeNothing()
{
    program_->Start({});
    program_->cwd.write("file.txt", "x");
    WriteCounter writes(program_->cwd.path(), QStringLiteral("Bytetall.ini"));
    DropOn(Form1->StringGrid1->viewport(), {QUrl::fromLocalFile(program_->cwd.path() + "/file.txt"),
                                            QUrl::fromLocalFile(program_->cwd.path() + "/gone"),
                                            QUrl(QStringLiteral("https://example.org/folder"))});
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    QCOMPARE(writes.count(), 0);
}

void TestMainWindow::dropDuringAPassIsCountedInIt()
{
    program_->Folder("A", 5, 10);
    program_->Folder("dropped", 1, 7);
    program_->Start({"A"});
    program_->DuringFirstWalk([this] {
        DropOn(Form1->StringGrid1->viewport(),
               {QUrl::fromLocalFile(program_->cwd.path() + "/dropped")});
    });
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "7"}));
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "50"}));
}

void TestMainWindow::dialogDuringAPassRestartsTheSweep_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("About") << "About1";
    QTest::newRow("Preferences") << "Settings";
}

void TestMainWindow::dialogDuringAPassRestartsTheSweep()
{
    QFETCH(QString, item);
    program_->Folder("A", 5, 10);
    program_->Folder("B", 5, 1);
    program_->Start({"A", "B"});
    program_->DuringFirstWalk([item] {
        ModalDriver driver([](QWidget* dialog) { dialog->close(); });
        Form1->findChild<QAction*>(item)->trigger();
    });
    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    QCOMPARE(program_->log->texts[1], (QByteArrayList{"(---)...", "---", "(---)...", "50"}));
    QCOMPARE(program_->log->texts[2], (QByteArrayList{"(---)...", "---", "(---)...", "5"}));
}

void TestMainWindow::dialogWhileIdleRestartsTheCountdown()
{
    program_->Folder("A", 1, 1);
    program_->Start({"A"});
    QTRY_COMPARE(program_->log->texts[1].size(), 2);
    // A countdown of one second starts now, and the About box stays open
    // for 600 ms of it: the next pass must wait a full second from the
    // close, not the 400 ms the countdown had left. A lower bound holds
    // however late a loaded machine serves the timer.
    Form1->Timer1->setInterval(1000);
    QElapsedTimer sinceClosed;
    ModalDriver driver([&](QWidget* dialog) {
        QTest::qWait(600);
        dialog->close();
        sinceClosed.start();
    });
    Form1->About1->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(program_->log->texts[1].size(), 4, 10000);
    QVERIFY2(sinceClosed.elapsed() >= 900, qPrintable(QString::number(sinceClosed.elapsed())));
    QCOMPARE(Form1->Timer1->Interval(), 60000u);
}

BYTETALLY_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
