// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"
#include "ui/Controls.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <QWindow>

class TestMainWindow : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void resizeLaysOutTheControls_data();
    void resizeLaysOutTheControls();
    void windowKeepsItsMinimumSize();

    void sizeColumnIsRightAligned();
    void sizeTooWideForItsCellShowsItIsCut();
};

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
    // Count now ends where the design ends it, clear of the spinner; a
    // caption wider than its design width takes room from the gap left of it.
    QCOMPARE(Form1->cmdCountNow->y(), buttonTop);
    QCOMPARE(Form1->cmdCountNow->geometry().right(), 238 + 65 - 1);
    QCOMPARE(Form1->cmdCountNow->x(),
             qMin(238, 238 + 65 - Controls::CaptionWidth(Form1->cmdCountNow)));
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

BYTETALLY_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
