// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"
#include "platform/Timer.h"
#include "platform/WallClock.h"
#include "support/NoAccessOverride.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <memory>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <sys/stat.h>

namespace {

void Append(const QString& path, qint64 bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(QByteArray(bytes, 'x')), bytes);
}

// The ink of `image` inside `box`: pixels other than the cell's background.
int Ink(const QImage& image, const QRect& box, const QColor& background)
{
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ink += image.pixelColor(x, y) != background;
    return ink;
}

} // namespace

// The marks in the size cell, drawn by the real grid's delegate after real
// passes of the real program over a folder that grows and shrinks.
class TestSizeMarks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changeMarkFollowsThePasses();
    void markNeverTouchesTheText_data();
    void markNeverTouchesTheText();
    void partialCountShowsAWarning();
    void markGoesAnHourAfterItsChange();

private:
    // One more pass, started by the Count now button.
    void CountNow();
    QTableView* Grid() const { return Form1->StringGrid1; }
    QRect Cell() const
    {
        return Grid()->visualRect(Form1->Watches().index(0, WatchList::SizeColumn));
    }
    QFontMetrics Metrics() const
    {
        return QFontMetrics(SizeColumnDelegate::SizeFont(Grid()->font()));
    }
    // The size cell as the grid shows it, and its background.
    QImage Shown() const { return Grid()->viewport()->grab().toImage(); }
    // The real delegate painting the text of row 1 (with its roles, or
    // without any: a cell with no marks) into an image of the grid's size.
    QImage Painted(bool withRoles) const;

    std::unique_ptr<RunningProgram> program_;
    QString folder_;
};

void TestSizeMarks::init()
{
    // The walk stays on the window thread, where a test can drop its
    // privileges.
    qputenv("BYTETALLY_ENUMERATION", "single");
    program_ = std::make_unique<RunningProgram>();
    folder_ = program_->Folder("A", 2, 1000);
    program_->Folder("B");
    program_->Start({"A", "B"});
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
    // Row 1 is not the selected one, so its cell shows the text colour: the
    // grid always has a row selected.
    Grid()->setCurrentIndex(Form1->Watches().index(1, 0));
}

void TestSizeMarks::cleanup()
{
    WallClock::MoveTo({});
    program_.reset();
    qunsetenv("BYTETALLY_ENUMERATION");
}

void TestSizeMarks::CountNow()
{
    const qsizetype before = program_->log->texts[1].size();
    QTRY_VERIFY(Form1->Timer1->Enabled());
    QTest::mouseClick(Form1->cmdCountNow, Qt::LeftButton);
    QTRY_COMPARE(program_->log->texts[1].size(), before + 2);
    QTRY_VERIFY(Form1->Timer1->Enabled());
}

QImage TestSizeMarks::Painted(bool withRoles) const
{
    QStandardItemModel bare(1, 1);
    bare.setData(bare.index(0, 0), Form1->Watches().index(0, WatchList::SizeColumn).data());
    const QModelIndex index =
        withRoles ? Form1->Watches().index(0, WatchList::SizeColumn) : bare.index(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(Grid());
    option.rect = Cell();
    option.font = Grid()->font();
    option.state = QStyle::State_Enabled;
    option.widget = Grid();
    QImage image(Grid()->viewport()->size(), QImage::Format_ARGB32);
    image.fill(Grid()->palette().color(QPalette::Base));
    QPainter painter(&image);
    Grid()->itemDelegateForColumn(WatchList::SizeColumn)->paint(&painter, option, index);
    return image;
}

void TestSizeMarks::changeMarkFollowsThePasses()
{
    const QRect cell = Cell();
    const QRect mark = SizeColumnDelegate::ChangeRect(cell, Metrics());
    const auto shownMark = [&] {
        const QImage image = Shown();
        return Ink(image, mark, image.pixelColor(cell.x() + 1, cell.y() + 1));
    };
    // After the first count: no mark.
    QCOMPARE(program_->log->texts[1].last(), QByteArray("2,000"));
    QCOMPARE(shownMark(), 0);

    Append(folder_ + "/grown", 5000);
    CountNow();
    QCOMPARE(program_->log->texts[1].last(), QByteArray("7,000"));
    QVERIFY(shownMark() > 0);
    const QImage up = Shown();
    const QColor background = up.pixelColor(cell.x() + 1, cell.y() + 1);
    // Pointing up: broad at its foot, narrow at its tip.
    const QRect top(mark.left(), mark.top(), mark.width(), 1);
    const QRect foot(mark.left(), mark.bottom(), mark.width(), 1);
    QVERIFY2(Ink(up, foot, background) > Ink(up, top, background),
             qPrintable(QStringLiteral("foot %1, top %2")
                            .arg(Ink(up, foot, background))
                            .arg(Ink(up, top, background))));

    // Nothing changed: the mark stays as it was.
    CountNow();
    QCOMPARE(program_->log->texts[1].last(), QByteArray("7,000"));
    QCOMPARE(Shown(), up);

    QVERIFY(QFile::remove(folder_ + "/grown"));
    Append(folder_ + "/small", 1);
    CountNow();
    QCOMPARE(program_->log->texts[1].last(), QByteArray("2,001"));
    const QImage down = Shown();
    QVERIFY(shownMark() > 0);
    QVERIFY(Ink(down, top, background) > Ink(down, foot, background));
    // In the text's colour.
    bool textColour = false;
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            textColour =
                textColour || down.pixelColor(x, y) == Grid()->palette().color(QPalette::Text);
    QVERIFY(textColour);
}

void TestSizeMarks::markNeverTouchesTheText_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("the column as it is") << 0;
    QTest::newRow("room for the mark only") << -1;
    QTest::newRow("too narrow for the mark") << -2;
    QTest::newRow("text over the mark's place") << -3;
}

void TestSizeMarks::markNeverTouchesTheText()
{
    QFETCH(int, width);
    Append(folder_ + "/grown", 5000);
    CountNow();
    QCOMPARE(Form1->Watches().index(0, WatchList::SizeColumn).data(WatchList::ChangeRole).toInt(),
             1);
    const QString text = QStringLiteral("7,000");
    const QFontMetrics metrics = Metrics();
    // Narrowed so that the text starts just past the mark and its gap, or
    // one pixel further left.
    if (width < 0) {
        const QRect mark = SizeColumnDelegate::ChangeRect(Cell(), metrics);
        const int needed = (mark.right() + 1 - Cell().x()) + SizeColumnDelegate::Gap +
                           metrics.horizontalAdvance(text) + SizeColumnDelegate::Margin;
        const int narrower = width == -2 ? 1 : width == -3 ? SizeColumnDelegate::Gap + 3 : 0;
        Grid()->horizontalHeader()->resizeSection(WatchList::SizeColumn, needed - narrower);
    }
    const QRect cell = Cell();
    const QRect mark = SizeColumnDelegate::ChangeRect(cell, metrics);
    const int textLeft = SizeColumnDelegate::TextOrigin(cell, metrics, text).x();
    const QImage marked = Painted(true);
    const QImage bare = Painted(false);
    // From one pixel left of the text's box on, the cell is what it is
    // without a mark; all of it when there is no room for the mark.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = width <= -2 ? cell.left() : textLeft - 1; x <= cell.right(); ++x)
            QVERIFY2(marked.pixelColor(x, y) == bare.pixelColor(x, y),
                     qPrintable(QStringLiteral("(%1, %2) differs").arg(x).arg(y)));
    const QColor background = bare.pixelColor(cell.x() + 1, cell.y() + 1);
    const int ink = Ink(marked, mark, background);
    if (width == -2)
        QCOMPARE(ink, 0);
    else if (width == -3)
        QVERIFY(ink > 0); // the text's own
    else
        QVERIFY(ink > 0);
    // What the grid shows is what the delegate paints.
    const QImage shown = Shown();
    QCOMPARE(Ink(shown, mark, shown.pixelColor(cell.x() + 1, cell.y() + 1)), ink);
}

void TestSizeMarks::partialCountShowsAWarning()
{
    const QString locked = folder_ + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
    const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(locked).constData(), 0700); });
    const QRect cell = Cell();
    const QRect warning = SizeColumnDelegate::WarningRect(cell, Metrics());
    const QModelIndex index = Form1->Watches().index(0, WatchList::SizeColumn);
    {
        // As any user: the walk, on this thread, finds the folder closed.
        NoAccessOverride asAUser;
        QVERIFY(asAUser.ok());
        CountNow();
    }
    QVERIFY(index.data(WatchList::PartialRole).toBool());
    const QString tip = index.data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QStringLiteral("1 folder could not be read")) &&
                 tip.contains(QString::fromLocal8Bit(QFile::encodeName(locked))),
             qPrintable(tip));
    QImage image = Shown();
    QVERIFY(Ink(image, warning, image.pixelColor(cell.x() + 1, cell.y() + 1)) > 0);

    // Readable again: complete, and the sign goes.
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    CountNow();
    QVERIFY(!index.data(WatchList::PartialRole).toBool());
    QVERIFY(!index.data(Qt::ToolTipRole).toString().contains(QStringLiteral("could not")));
    image = Shown();
    QCOMPARE(Ink(image, warning, image.pixelColor(cell.x() + 1, cell.y() + 1)), 0);
}

void TestSizeMarks::markGoesAnHourAfterItsChange()
{
    const QRect cell = Cell();
    const QRect mark = SizeColumnDelegate::ChangeRect(cell, Metrics());
    const auto shownMark = [&] {
        const QImage image = Shown();
        return Ink(image, mark, image.pixelColor(cell.x() + 1, cell.y() + 1));
    };
    const QModelIndex index = Form1->Watches().index(0, WatchList::SizeColumn);
    const auto tip = [&] { return index.data(Qt::ToolTipRole).toString().split(u'\n'); };
    const QDateTime changed = QDateTime(QDate::currentDate(), QTime(14, 2), Qt::LocalTime);
    WallClock::MoveTo(changed);
    Append(folder_ + "/grown", 5000);
    CountNow();
    QVERIFY(shownMark() > 0);
    QVERIFY2(tip().contains(QStringLiteral("Grew 4.9 KiB at 14:02")),
             qPrintable(tip().join(u'\n')));

    // Passes that find the same total, until a minute short of the hour.
    WallClock::MoveTo(changed.addSecs(30 * 60));
    CountNow();
    WallClock::MoveTo(changed.addSecs(59 * 60));
    CountNow();
    QCOMPARE(program_->log->texts[1].last(), QByteArray("7,000"));
    QVERIFY(shownMark() > 0);
    QVERIFY(tip().contains(QStringLiteral("Grew 4.9 KiB at 14:02")));

    // The hour runs out with no pass: the grid drops the mark by itself.
    WallClock::MoveTo(changed.addMSecs(ChangeMark::HeldMs - 300));
    QVERIFY(shownMark() > 0);
    QSignalSpy changes(&Form1->Watches(), &WatchList::dataChanged);
    const auto told = [&] {
        return std::any_of(changes.cbegin(), changes.cend(), [&](const QList<QVariant>& args) {
            return args.value(0).toModelIndex() == index &&
                   args.value(2).value<QList<int>>().contains(WatchList::ChangeRole);
        });
    };
    QTRY_VERIFY(told());
    QCOMPARE(index.data(WatchList::ChangeRole).toInt(), 0);
    QCOMPARE(shownMark(), 0);
    QVERIFY2(!tip().join(u'\n').contains(QStringLiteral("Grew")), qPrintable(tip().join(u'\n')));
}

BYTETALLY_TEST_MAIN(TestSizeMarks)
#include "tst_SizeMarks.moc"
