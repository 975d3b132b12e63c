// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>
#include <QWindow>

namespace {

// The window as designed: a client area of 415 x 154 in an outer size of
// 423 x 200, which the user can drag down to 423 x 198 outer.
constexpr QSize DesignClient(415, 154);
constexpr QSize MinimumOuter(423, 198);

// What the window system puts around the client area: the frame, and the
// menu bar above the client area inside the window.
struct Surround
{
    QMargins frame;
    int menu = 0;

    QSize Around() const
    {
        return {frame.left() + frame.right(), frame.top() + frame.bottom() + menu};
    }
    // The smallest client area that the outer minimum leaves.
    QSize MinimumClient() const { return MinimumOuter - Around(); }
};

Surround Measured;

// Header lines: the window at (`left`, `top`) with a `client` client area,
// the description column 250 wide, the interval 60.
QByteArray Header(int top, int left, QSize client, int column0 = 250)
{
    QByteArray header;
    for (const int value : {top, left, client.width(), client.height(), column0, 60, 0, 0, 0, 0})
        header += QByteArray::number(value) + "\r\n";
    return header;
}

QList<int> HeaderValues(const QByteArray& file)
{
    QList<int> values;
    for (const QByteArray& line : file.split('\n').mid(0, 10))
        values.append(line.trimmed().toInt());
    return values;
}

QSize Client()
{
    return Form1->centralWidget()->size();
}

// Shows the main window and waits until the window system has shown it.
void ShowMainWindow()
{
    // The watches are counted elsewhere; here only the window matters.
    Form1->Timer1->setEnabled(false);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

} // namespace

class TestWindowGeometry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storedClientSizeIsKept_data();
    void storedClientSizeIsKept();

    void titleBarStaysOnAScreen_data();
    void titleBarStaysOnAScreen();

    void sizeColumnStaysWholeBesideTheScrollBar_data();
    void sizeColumnStaysWholeBesideTheScrollBar();
    void storedColumnWidthIgnoresTheScrollBar();

private:
    // Checks that the two visible columns fill the grid's viewport less
    // 4 pixels, with no horizontal scroll bar, whether or not the vertical
    // bar shows.
    void CheckColumnsFit();
};

void TestWindowGeometry::initTestCase()
{
    // The frame that this platform puts around a window and the height of
    // the menu bar, taken from a plain window shown once.
    TempCwd cwd;
    cwd.write(QStringLiteral("Bytetall.ini"), {});
    Forms forms;
    ShowMainWindow();
    Measured.frame = Form1->windowHandle()->frameMargins();
    Measured.menu = Form1->centralWidget()->y();
    QVERIFY(Measured.menu > 0);
    qInfo("frame margins: left %d, top %d, right %d, bottom %d; menu bar %d", Measured.frame.left(),
          Measured.frame.top(), Measured.frame.right(), Measured.frame.bottom(), Measured.menu);
}

void TestWindowGeometry::init()
{
    State = ProgramState{};
}

void TestWindowGeometry::storedClientSizeIsKept_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("expected");

    const QSize minimum = Measured.MinimumClient();
    QTest::newRow("design size") << DesignClient << DesignClient.expandedTo(minimum);
    QTest::newRow("the minimum") << minimum << minimum;
    QTest::newRow("one above the minimum") << minimum + QSize(1, 1) << minimum + QSize(1, 1);
    QTest::newRow("one below the minimum") << minimum - QSize(1, 1) << minimum;
    QTest::newRow("large") << QSize(600, 300) << QSize(600, 300);
    QTest::newRow("wide and low") << QSize(600, 40) << QSize(600, minimum.height());
    QTest::newRow("narrow and high") << QSize(40, 300) << QSize(minimum.width(), 300);
}

void TestWindowGeometry::storedClientSizeIsKept()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, expected);
    TempCwd cwd;
    cwd.write(QStringLiteral("Bytetall.ini"), Header(30, 40, stored));
    Forms forms;
    // Before the window is framed, nothing is forced on it.
    QCOMPARE(QSize(Form1->ClientWidth(), Form1->ClientHeight()), stored);

    ShowMainWindow();
    QTRY_COMPARE(Client(), expected);
    QCOMPARE(Form1->frameGeometry().size(), expected + Measured.Around());
    QVERIFY(Form1->frameGeometry().width() >= MinimumOuter.width());
    QVERIFY(Form1->frameGeometry().height() >= MinimumOuter.height());

    Form1->cmdCloseClick();
    const QList<int> saved = HeaderValues(cwd.read(QStringLiteral("Bytetall.ini")));
    QCOMPARE(QSize(saved[2], saved[3]), expected);
}

void TestWindowGeometry::titleBarStaysOnAScreen_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("moved");

    // The offscreen platform has a single screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(QGuiApplication::screens().size(), 1);
    const int outerWidth = 600 + Measured.Around().width();
    const int outerHeight = 300 + Measured.Around().height();

    QTest::newRow("on the screen") << QPoint(40, 30) << false;
    QTest::newRow("at the top left corner") << screen.topLeft() << false;
    QTest::newRow("hanging off the left, 10 pixels showing")
        << QPoint(screen.left() - outerWidth + 10, 30) << false;
    QTest::newRow("hanging off the right, 1 pixel showing") << QPoint(screen.right(), 30) << false;
    QTest::newRow("title bar on the bottom row") << QPoint(40, screen.bottom()) << false;
    QTest::newRow("hanging off the top, frame showing below")
        << QPoint(40, screen.top() - outerHeight + 10) << true;
    QTest::newRow("just right of the screen") << QPoint(screen.right() + 1, 30) << true;
    QTest::newRow("just left of the screen") << QPoint(screen.left() - outerWidth, 30) << true;
    QTest::newRow("just below the screen") << QPoint(40, screen.bottom() + 1) << true;
    QTest::newRow("far right, a monitor that is gone")
        << QPoint(screen.right() + 1920, 100) << true;
    QTest::newRow("far left, negative") << QPoint(-3000, 100) << true;
    QTest::newRow("far above, negative") << QPoint(40, -3000) << true;
    QTest::newRow("far off both ways") << QPoint(-100000, 100000) << true;
}

void TestWindowGeometry::titleBarStaysOnAScreen()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, moved);
    TempCwd cwd;
    cwd.write(QStringLiteral("Bytetall.ini"), Header(stored.y(), stored.x(), QSize(600, 300)));
    Forms forms;
    ShowMainWindow();

    QCOMPARE(Client(), QSize(600, 300));
    const QRect outer = Form1->frameGeometry();
    if (moved) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(outer.x())
                                                      .arg(outer.y())
                                                      .arg(outer.width())
                                                      .arg(outer.height())));
    } else {
        QCOMPARE(Form1->pos(), stored);
    }

    Form1->cmdCloseClick();
    const QList<int> saved = HeaderValues(cwd.read(QStringLiteral("Bytetall.ini")));
    QCOMPARE(QPoint(saved[1], saved[0]), outer.topLeft());
    QCOMPARE(QSize(saved[2], saved[3]), QSize(600, 300));
}

void TestWindowGeometry::CheckColumnsFit()
{
    QTableView* grid = Form1->StringGrid1;
    QScrollBar* vertical = grid->verticalScrollBar();
    const int bar = vertical->isVisible() ? vertical->width() : 0;
    QCOMPARE(grid->viewport()->width(), grid->width() - bar);
    QCOMPARE(grid->columnWidth(0) + grid->columnWidth(1) + 4, grid->viewport()->width());
    // The stored width is the one the column has without the bar.
    QCOMPARE(Form1->ColumnWidth(0), grid->columnWidth(0) + bar);
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
}

void TestWindowGeometry::sizeColumnStaysWholeBesideTheScrollBar_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rows added") << "add";
    QTest::newRow("window made shorter") << "shorter";
}

void TestWindowGeometry::sizeColumnStaysWholeBesideTheScrollBar()
{
    QFETCH(QString, change);
    // Twenty watches are more than the grid of a 500 x 300 client area
    // shows; five fit.
    constexpr int Fitting = 5;
    constexpr int Many = 20;
    RunningProgram program;
    QStringList folders;
    for (int i = 1; i <= Many; ++i)
        folders.append(program.Folder(QStringLiteral("w%1").arg(i)));
    program.Start(change == QLatin1String("add") ? folders.mid(0, Fitting) : folders);
    Form1->Timer1->setEnabled(false);
    QTableView* grid = Form1->StringGrid1;
    QScrollBar* vertical = grid->verticalScrollBar();
    // The columns as the layout rule sets them, not as the file did.
    Form1->setColumnWidth(WatchList::SizeColumn, 140);
    Form1->FormResize();
    const auto savedColumnWidth = [&program] {
        Form1->SaveSettings();
        return HeaderValues(program.SettingsFile())[4];
    };
    const int withoutBar = savedColumnWidth();

    if (change == QLatin1String("add")) {
        QVERIFY(!vertical->isVisible());
        CheckColumnsFit();
        for (const QString& folder : folders.mid(Fitting))
            Form1->Watches().AddWatchRow(program.Path(folder), folder.toUtf8(), "");
    } else {
        // Tall enough for every row first, then back to 300.
        Form1->resize(500, 600 + Form1->centralWidget()->y());
        QTRY_VERIFY(!vertical->isVisible());
        CheckColumnsFit();
        Form1->resize(500, 300 + Form1->centralWidget()->y());
    }
    QTRY_VERIFY(vertical->isVisible());
    QTRY_VERIFY(!grid->horizontalScrollBar()->isVisible());
    CheckColumnsFit();
    // Else every start with the bar showing would narrow the column.
    QCOMPARE(savedColumnWidth(), withoutBar);

    // An 11-digit total in the last row shows whole.
    const QByteArray total = "125,388,181,234";
    Form1->Watches().setSizeText(Many, total);
    grid->scrollToBottom();
    const QRect cell = grid->visualRect(Form1->Watches().index(Many - 1, WatchList::SizeColumn));
    QVERIFY(cell.x() + cell.width() <= grid->viewport()->width());
    const QFontMetrics metrics(SizeColumnDelegate::SizeFont(grid->font()));
    const QPoint origin = SizeColumnDelegate::TextOrigin(cell, metrics, QString::fromLatin1(total));
    QVERIFY(origin.x() >= cell.x());
    QVERIFY(origin.x() + metrics.horizontalAdvance(QString::fromLatin1(total)) <=
            grid->viewport()->width());

    // Back to rows that fit: the description column takes its width back.
    if (change == QLatin1String("add")) {
        while (Form1->Watches().WatchCount() > Fitting)
            Form1->Watches().RemoveWatchRow(Form1->Watches().WatchCount());
    } else {
        Form1->resize(500, 600 + Form1->centralWidget()->y());
    }
    QTRY_VERIFY(!vertical->isVisible());
    CheckColumnsFit();
    QCOMPARE(savedColumnWidth(), withoutBar);
}

void TestWindowGeometry::storedColumnWidthIgnoresTheScrollBar()
{
    // A file written with the bar showing reads back, and is written again,
    // with the same width.
    RunningProgram program;
    QByteArray settings = Header(30, 40, QSize(500, 300), 250);
    for (int i = 1; i <= 20; ++i)
        settings += "\"" + program.Path(program.Folder(QStringLiteral("w%1").arg(i))) + "\"\r\n";
    program.cwd.write(QStringLiteral("Bytetall.ini"), settings);
    Forms forms;
    ShowMainWindow();
    QTRY_VERIFY(Form1->StringGrid1->verticalScrollBar()->isVisible());
    QTRY_VERIFY(!Form1->StringGrid1->horizontalScrollBar()->isVisible());
    QCOMPARE(Form1->StringGrid1->columnWidth(0) + Form1->StringGrid1->columnWidth(1),
             Form1->StringGrid1->viewport()->width());

    Form1->cmdCloseClick();
    QCOMPARE(HeaderValues(program.SettingsFile())[4], 250);
}

BYTETALLY_TEST_MAIN(TestWindowGeometry)
#include "tst_WindowGeometry.moc"
