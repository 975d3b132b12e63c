// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/GridPointer.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

// A size cell's tooltip, opened by the pointer resting on the cell, while
// the grid changes under it with no move of the pointer: the tip stays
// with its watch's cell, telling what the cell tells now, and goes once
// another watch's cell is under the pointer.
class TestGridToolTip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsItsCell_data();
    void followsItsCell();

private:
    QModelIndex SizeCell(int row) const
    {
        return Form1->Watches().index(row - 1, WatchList::SizeColumn);
    }
    // Rests the pointer on the size cell of `row` until its tooltip shows.
    void RestOn(int row);

    std::unique_ptr<RunningProgram> program_;
};

void TestGridToolTip::init()
{
    program_ = std::make_unique<RunningProgram>();
    // Enough rows for the grid to scroll.
    QStringList names;
    for (int i = 1; i <= 24; ++i)
        names << program_->Folder(QStringLiteral("F%1").arg(i), i, 100);
    program_->Start(names);
    QTRY_COMPARE(program_->log->texts[24].size(), 2);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestGridToolTip::cleanup()
{
    QToolTip::hideText();
    program_.reset();
}

void TestGridToolTip::RestOn(int row)
{
    QWidget* viewport = Form1->StringGrid1->viewport();
    PointerTo(viewport, Form1->StringGrid1->visualRect(SizeCell(row)).center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), SizeCell(row).data(Qt::ToolTipRole).toString());
}

void TestGridToolTip::followsItsCell_data()
{
    QTest::addColumn<QString>("change");
    // Whether the tip still shows, and whose text it shows: the row under
    // the pointer, counted afresh.
    QTest::addColumn<bool>("shown");
    QTest::newRow("its watch counted anew") << "count" << true;
    QTest::newRow("another watch counted anew") << "count another" << true;
    QTest::newRow("its folder gone") << "gone" << false;
    QTest::newRow("a row above removed") << "remove above" << false;
    QTest::newRow("a row below removed") << "remove below" << true;
    QTest::newRow("the grid scrolled") << "scroll" << false;
}

void TestGridToolTip::followsItsCell()
{
    QFETCH(QString, change);
    QFETCH(bool, shown);
    const int row = 3;
    RestOn(row);
    const QString before = QToolTip::text();
    WatchList& watches = Form1->Watches();
    const auto counted = [&](int counted, const QString& name, int files) {
        for (int i = 0; i < files; ++i) {
            QFile file(program_->cwd.path() + '/' + name + "/more" + QString::number(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(1000));
        }
        // The next pass, when its time comes.
        const qsizetype texts = program_->log->texts[counted].size();
        Form1->Timer1->setInterval(ProgramState::PromptPassMs);
        QTRY_COMPARE(program_->log->texts[counted].size(), texts + 2);
    };
    if (change == QLatin1String("count"))
        counted(row, QStringLiteral("F3"), 2);
    else if (change == QLatin1String("count another"))
        counted(row + 1, QStringLiteral("F4"), 2);
    else if (change == QLatin1String("gone"))
        watches.ForgetCount(row);
    else if (change == QLatin1String("remove above"))
        watches.RemoveWatchRow(1);
    else if (change == QLatin1String("remove below"))
        watches.RemoveWatchRow(20);
    else if (change == QLatin1String("scroll")) {
        QScrollBar* bar = Form1->StringGrid1->verticalScrollBar();
        QVERIFY(bar->maximum() >= 2);
        bar->setValue(2);
    }
    if (shown) {
        QTRY_COMPARE(QToolTip::text(), SizeCell(row).data(Qt::ToolTipRole).toString());
        QVERIFY(QToolTip::isVisible());
    } else {
        // Well before the tip's own time runs out (ten seconds or more).
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 3000);
    }
    if (change == QLatin1String("count"))
        QVERIFY2(QToolTip::text().contains(QStringLiteral("Grew 2.0 KiB at ")) &&
                     !before.contains(QStringLiteral("Grew")),
                 qPrintable(QToolTip::text()));
}

BYTETALLY_TEST_MAIN(TestGridToolTip)
#include "tst_GridToolTip.moc"
