// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/HistoryStore.h"
#include "support/FileSizeLimit.h"
#include "support/GridPointer.h"
#include "support/MainWindowFixture.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"
#include "ui/HistoryFigures.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <QValueAxis>

namespace {

// The cast comes before any product: 5 * GiB does not fit in 32 bits.
constexpr qint64 GiB = qint64(1) << 30;

// Clicks grid row `row`, which selects it and gives the grid the focus.
void ClickRow(int row)
{
    // A table view gets its mouse events through its viewport, not through the view itself.
    QWidget* viewport = Form1->StringGrid1->viewport();
    MoveMouse(viewport, RowCentre(row));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCentre(row));
    QTRY_COMPARE(Form1->SelectedRow(), row);
}

// Alt+E, then H: the Edit menu's History item, by its letter.
void OpenHistoryByKeys()
{
    PressKey(Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Edit1);
    PressKey(Qt::Key_H);
    QTRY_VERIFY(Form1->HistoryWindow1() && Form1->HistoryWindow1()->isVisible());
    QVERIFY(WaitForFocusIn(Form1->HistoryWindow1()));
    // The rows are read on a thread.
    QTRY_VERIFY(!Form1->HistoryWindow1()->Reading());
}

// Builds what a pass would hand to the history for one folder. The time is a parameter, so that
// rows can be dated in the past; callers change the description or the entries where a test needs
// others.
WatchCount Count(const QByteArray& path, qint64 total, const QDateTime& finished)
{
    WatchCount count;
    count.FolderPath = path;
    count.Description = "Gone";
    count.Total = total;
    count.Entries = 3;
    count.Finished = finished;
    return count;
}

} // namespace

class TestHistoryWindow : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void opensFromTheEditMenuByKeys();
    void opensFromThePopUpMenu();
    void showsThePointsOfEachRange_data();
    void showsThePointsOfEachRange();
    void hoverShowsTheExactValue();
    void hoverTextRestsWhenTheSeriesChanges();
    void valueAxisLabelsReadApart_data();
    void emptyHistoryEndsNow();
    void switchingWatchLeavesNoOldPoint();
    void deletedFileOffersToKeepHistory();
    void exportOfAnUnreadableHistorySaysSo();
    void exportAddsTheCsvSuffix();
    void closesByKey_data();
    void closesByKey();
    void timeTicksAreRoundAndDistinct_data();
    void timeTicksAreRoundAndDistinct();
    void timeLabelsOfARangeOverMidnightHaveDates();
    void timeAxisOfAFewMinutesReadsApart();
    void timeLabelsStayInsideTheChart_data();
    void timeLabelsStayInsideTheChart();
    void hoverGivesSecondsWhereCountsAreClose_data();
    void hoverGivesSecondsWhereCountsAreClose();
    void axesHoldWhileThePointerRests();
    void valueAxisLabelsReadApart();
    void exportsCsvThroughTheSaveDialog();
    void failedExportSaysSo();
    void keepHistoryStartsItAndFollowsPasses();
    void garbageFileShowsItsFaultAndPassesGoOn();
    void historyOffLeavesOnlyTheSettingsFile();

private:
    // The program on folders A, B, C of 1, 2 and 3 files of 10 bytes, once
    // its first pass has shown every total.
    void StartOnThree();
    QString HistoryPath() const
    {
        return HistoryStore::PathBeside(program_->cwd.path() + "/Bytetall.ini");
    }
    // Rows of the folder "Gone", no longer in the list: one pass each, at
    // 1 hour, 3, 20, 200 and 800 days ago, 5 GiB growing by 1 GiB a row.
    void SeedFiveRows();
    // Chooses the range box's item `index` as a user does: Alt+R, Home, Down.
    void ChooseRange(int index);
    // Chooses the watch box's item whose text starts with `text`.
    void ChooseWatch(const QString& text);
    // Where the series' point `index` lies in the chart view's viewport.
    QPoint PointOnView(int index);
    // Moves the pointer onto the series' point `index`.
    void PointAt(int index);
    // Rows of "Gone", `apart` seconds apart, the last a minute ago.
    void SeedSpaced(const QList<qint64>& totals, qint64 apart);
    // The time axis's ticks, in milliseconds, and their labels.
    QList<qint64> TickTimes();
    QStringList TickLabels();
    // The time axis's labels that stand past the chart view's edges, each
    // with its extent in the view.
    QStringList LabelsCut();
    // Presses Export CSV (Alt+E) and types `typed` into the save dialog's
    // file name, then Return.
    void ExportThroughTheDialog(const QString& typed);
};

void TestHistoryWindow::StartOnThree()
{
    program_->Folder("A", 1, 10);
    program_->Folder("B", 2, 10);
    program_->Folder("C", 3, 10);
    program_->Start({"A", "B", "C"});
    // Waits for the last row's total, 3 files of 10 bytes. The test for empty comes first because
    // last() must not be called on an empty list.
    QTRY_VERIFY(!program_->log->texts[3].isEmpty() &&
                program_->log->texts[3].last() == QByteArray("30"));
}

// Call it before the program starts, so that the program finds the file already there.
void TestHistoryWindow::SeedFiveRows()
{
    HistoryStore store(HistoryPath());
    QVERIFY(store.Start());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Oldest first, so the rows enter the file in the order of time. Row 0 is 800 days old with 5
    // GiB, row 4 one hour old with 5 + 4 = 9 GiB.
    const QList<qint64> secondsAgo = {800 * 86400, 200 * 86400, 20 * 86400, 3 * 86400, 3600};
    for (int i = 0; i < secondsAgo.size(); ++i)
        store.Record({Count(program_->Path("Gone"), (5 + i) * GiB, now.addSecs(-secondsAgo[i]))});
    store.Flush();
    // Checked after the flush, so that a fault in writing shows here and not as a missing point
    // later on.
    QCOMPARE(store.ErrorText(), QString());
}

void TestHistoryWindow::ChooseRange(int index)
{
    PressKey(Qt::Key_R, Qt::AltModifier);
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->HistoryWindow1()->cmbRange));
    PressKey(Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        PressKey(Qt::Key_Down);
    QCOMPARE(Form1->HistoryWindow1()->cmbRange->currentIndex(), index);
    QTRY_VERIFY(!Form1->HistoryWindow1()->Reading());
}

void TestHistoryWindow::ChooseWatch(const QString& text)
{
    QComboBox* box = Form1->HistoryWindow1()->cmbWatch;
    PressKey(Qt::Key_W, Qt::AltModifier);
    QCOMPARE(Focused(), static_cast<QWidget*>(box));
    PressKey(Qt::Key_Home);
    for (int i = 0; i < box->count() && !box->currentText().startsWith(text); ++i)
        PressKey(Qt::Key_Down);
    QVERIFY2(box->currentText().startsWith(text), qPrintable(box->currentText()));
    QTRY_VERIFY(!Form1->HistoryWindow1()->Reading());
}

// Goes from the point's values to a place on the chart, from there to the scene, and from the
// scene to the view's viewport, where mouse events are sent. The answer holds only until the axes
// or the window's size change.
QPoint TestHistoryWindow::PointOnView(int index)
{
    HistoryWindow* window = Form1->HistoryWindow1();
    QChart* chart = window->ChartView1->chart();
    const QPointF onChart = chart->mapToPosition(window->Series1->at(index), window->Series1);
    return window->ChartView1->mapFromScene(chart->mapToScene(onChart));
}

void TestHistoryWindow::PointAt(int index)
{
    const QPoint at = PointOnView(index);
    QWidget* viewport = Form1->HistoryWindow1()->ChartView1->viewport();
    // Moves beside the point first: if the pointer already rested on it, a single move would
    // change nothing and no hover would follow.
    QTest::mouseMove(viewport, at + QPoint(20, 20));
    QTest::mouseMove(viewport, at);
}

void TestHistoryWindow::SeedSpaced(const QList<qint64>& totals, qint64 apart)
{
    HistoryStore store(HistoryPath());
    QVERIFY(store.Start());
    const QDateTime last = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (qsizetype i = 0; i < totals.size(); ++i)
        store.Record({Count(program_->Path("Gone"), totals[i],
                            last.addSecs(-apart * (totals.size() - 1 - i)))});
    store.Flush();
    QCOMPARE(store.ErrorText(), QString());
}

QList<qint64> TestHistoryWindow::TickTimes()
{
    auto* axis = qobject_cast<QCategoryAxis*>(
        Form1->HistoryWindow1()->ChartView1->chart()->axes(Qt::Horizontal).first());
    QList<qint64> times;
    if (axis)
        for (const QString& label : axis->categoriesLabels())
            times.append(qint64(axis->endValue(label)));
    return times;
}

QStringList TestHistoryWindow::TickLabels()
{
    auto* axis = qobject_cast<QCategoryAxis*>(
        Form1->HistoryWindow1()->ChartView1->chart()->axes(Qt::Horizontal).first());
    return axis ? axis->categoriesLabels() : QStringList();
}

QStringList TestHistoryWindow::LabelsCut()
{
    HistoryWindow* window = Form1->HistoryWindow1();
    QChart* chart = window->ChartView1->chart();
    auto* axis = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).first());
    if (!axis)
        return {QStringLiteral("no time axis")};
    const QFontMetrics metrics(axis->labelsFont());
    const QRect view = window->ChartView1->viewport()->rect();
    QStringList cut;
    for (const QString& label : axis->categoriesLabels()) {
        const qreal at = axis->endValue(label);
        if (at < axis->min() || at > axis->max())
            continue;
        const QPointF onChart = chart->mapToPosition(QPointF(at, 0), window->Series1);
        const qreal x = window->ChartView1->mapFromScene(chart->mapToScene(onChart)).x();
        const qreal half = metrics.horizontalAdvance(label) / 2.0;
        if (x - half < view.left() || x + half > view.right() + 1)
            cut.append(QStringLiteral("%1 [%2, %3] in [%4, %5]")
                           .arg(label)
                           .arg(x - half)
                           .arg(x + half)
                           .arg(view.left())
                           .arg(view.right() + 1));
    }
    return cut;
}

void TestHistoryWindow::ExportThroughTheDialog(const QString& typed)
{
    bool answered = false;
    // Set up before the key is pressed, because the save dialog is modal. The second function
    // picks out file dialogs only, so a message box that follows is left to a BoxAnswerer.
    ModalDriver driver(
        [&](QWidget* modal) {
            QVERIFY(WaitForFocusIn(modal));
            QVERIFY(qobject_cast<QLineEdit*>(Focused()));
            // Selects the suggested name, so that the typed one replaces it.
            PressKey(Qt::Key_A, Qt::ControlModifier);
            TypeText(typed);
            PressKey(Qt::Key_Return);
            // Set last on purpose: a failed check in here returns from this function only, which
            // leaves the flag false and makes the wait below fail.
            answered = true;
        },
        [](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; });
    PressKey(Qt::Key_E, Qt::AltModifier);
    QTRY_VERIFY(answered);
}

// The window opens on the selected row's watch. Asked for again, it must be the same window, moved
// to the new row, not a second one.
void TestHistoryWindow::opensFromTheEditMenuByKeys()
{
    StartOnThree();
    ClickRow(2);
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QCOMPARE(window->windowTitle(), QStringLiteral("History - Bytetally"));
    QCOMPARE(window->ChosenFolder(), program_->Path("B"));
    // The main list's watches by their descriptions.
    QCOMPARE(window->cmbWatch->count(), 3);
    QCOMPARE(window->cmbWatch->itemText(0), QStringLiteral("A"));
    // Not modal: the main window goes on taking commands.
    QVERIFY(!QApplication::activeModalWidget());

    // Asked again from the main window, the same window comes back with the
    // new row's watch.
    ClickRow(1);
    // The History window stays open; the main window is made active again.
    Form1->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
    QVERIFY(window->isVisible());
    OpenHistoryByKeys();
    QCOMPARE(Form1->HistoryWindow1(), window);
    QCOMPARE(window->ChosenFolder(), program_->Path("A"));
    // Counts the windows themselves: the pointer alone would not show a second one left behind.
    QCOMPARE(Form1->findChildren<HistoryWindow*>().size(), 1);
}

void TestHistoryWindow::opensFromThePopUpMenu()
{
    StartOnThree();
    RightClickAndPick(3, Form1->History2);
    QTRY_VERIFY(Form1->HistoryWindow1() && Form1->HistoryWindow1()->isVisible());
    QCOMPARE(Form1->HistoryWindow1()->ChosenFolder(), program_->Path("C"));
    // The menus keep their items, the new ones after them: History, then
    // Watch options.
    QCOMPARE(Form1->PopupMenu1->actions(),
             (QList<QAction*>{Form1->Explore1, Form1->Edit2, Form1->Remove1, Form1->History2,
                              Form1->WatchOptions2}));
    const QList<QAction*> edit = Form1->Edit1->actions();
    QCOMPARE(edit.size(), 6);
    QCOMPARE(edit.mid(2), (QList<QAction*>{Form1->Settings, Form1->Watch1, Form1->History1,
                                           Form1->WatchOptions1}));
}

// Each wider range takes in one more of the seeded rows. "first" is the oldest total inside it:
// the last week holds the rows of 3 days and 1 hour ago, so 2 points that begin at 8 GiB.
void TestHistoryWindow::showsThePointsOfEachRange_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("points");
    QTest::addColumn<qint64>("first");

    QTest::newRow("Last day") << int(HistoryWindow::LastDay) << 1 << 9 * GiB;
    QTest::newRow("Last week") << int(HistoryWindow::LastWeek) << 2 << 8 * GiB;
    QTest::newRow("Last month") << int(HistoryWindow::LastMonth) << 3 << 7 * GiB;
    QTest::newRow("Last year") << int(HistoryWindow::LastYear) << 4 << 6 * GiB;
    QTest::newRow("Everything") << int(HistoryWindow::Everything) << 5 << 5 * GiB;
}

void TestHistoryWindow::showsThePointsOfEachRange()
{
    QFETCH(int, range);
    QFETCH(int, points);
    QFETCH(qint64, first);

    // Seeded before the start. The passes of A, B and C add rows of their own, which do not count
    // here because "Gone" is chosen.
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QVERIFY(window->ChartView1->isVisible());
    QVERIFY(!window->lblError->isVisible());
    // The history's own folder, after the list's three.
    QCOMPARE(window->cmbWatch->count(), 4);
    ChooseWatch(QStringLiteral("Gone (no longer watched)"));
    QCOMPARE(window->ChosenFolder(), program_->Path("Gone"));
    ChooseRange(range);

    QCOMPARE(window->Series1->count(), points);
    QCOMPARE(window->ShownSamples().size(), points);
    QCOMPARE(window->ShownSamples().first().Total, first);
    // The axis is in GiB: 5 GiB plots as 5.
    const auto axes = window->ChartView1->chart()->axes(Qt::Vertical);
    QCOMPARE(axes.size(), 1);
    QCOMPARE(axes.first()->titleText(), QStringLiteral("GiB"));
    // The totals are whole GiB, so the integer division loses nothing.
    QCOMPARE(window->Series1->at(0).y(), double(first / GiB));
    // Growth takes two points to work out, so the last day's single point is left out.
    if (points > 1) {
        QVERIFY2(window->lblGrowth->text().startsWith(QStringLiteral("Growth: +")),
                 qPrintable(window->lblGrowth->text()));
        // Grows; the folder is gone, its volume unknown, or it would fill.
        QVERIFY(window->lblFull->isVisible());
    }
}

void TestHistoryWindow::hoverShowsTheExactValue()
{
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    ChooseWatch(QStringLiteral("Gone"));
    ChooseRange(HistoryWindow::LastWeek);
    QCOMPARE(window->Series1->count(), 2);
    // The pointer over the newest count.
    PointAt(1);
    // The newest row is the fifth: 9 * 1,073,741,824 = 9,663,676,416 bytes. The history holds UTC,
    // the label shows local time.
    const HistorySample newest = window->ShownSamples().last();
    QTRY_COMPARE(window->lblValue->text(),
                 QStringLiteral("9,663,676,416 bytes (9.0 GiB) at ") +
                     newest.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Compares the whole file byte for byte: the header, UTC times, CRLF line ends and the quoting of
// fields.
void TestHistoryWindow::exportsCsvThroughTheSaveDialog()
{
    {
        HistoryStore store(HistoryPath());
        QVERIFY(store.Start());
        // A fixed time in UTC keeps the expected text the same in every time zone. The second row
        // is 60 seconds later, 14:03:05.
        const QDateTime at(QDate(2026, 12, 16), QTime(14, 2, 5), Qt::UTC);
        WatchCount count = Count(program_->Path("Gone"), 233118369431, at);
        // The comma forces quotes around the field, and the quotes inside it must come out
        // doubled.
        count.Description = "Films, \"new\"";
        count.Entries = 1200;
        count.UnreadableFolders = 2;
        store.Record({count});
        count.Total += 1000;
        count.Finished = at.addSecs(60);
        count.UnreadableFolders = 0;
        store.Record({count});
        store.Flush();
    }
    // No watches: no pass adds rows of its own to the file.
    program_->Start({});
    OpenHistoryByKeys();
    const QString target = program_->cwd.path() + "/export.csv";
    ExportThroughTheDialog(target);
    const QByteArray gone = program_->Path("Gone");
    QTRY_VERIFY(QFile::exists(target));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = "time,path,description,bytes,entries,unreadable_folders\r\n"
                                "2026-12-16T14:02:05Z," +
                                gone +
                                ",\"Films, \"\"new\"\"\",233118369431,1200,2\r\n"
                                "2026-12-16T14:03:05Z," +
                                gone + ",\"Films, \"\"new\"\"\",233118370431,1200,0\r\n";
    QCOMPARE(file.readAll(), expected);
}

// A disk that refuses the rows must give a message with the file's name and the reason, and leave
// no file behind.
void TestHistoryWindow::failedExportSaysSo()
{
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    const QString target = program_->cwd.path() + "/export.csv";
    // Waiting before the export starts, since the message box is modal.
    BoxAnswerer box;
    {
        // The header fits; the rows do not.
        FileSizeLimit limit(80);
        ExportThroughTheDialog(target);
        // Waited for inside the block, so that the limit still holds while the export is written.
        QTRY_VERIFY(box.seen);
    }
    QCOMPARE(box.title, QStringLiteral("Export CSV - Bytetally"));
    QVERIFY2(box.text.contains(target), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("could not be written")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("File too large")), qPrintable(box.text));
    // No half file is left behind.
    QVERIFY(!QFile::exists(target));
}

// With no history file the window offers to keep one. Accepting creates the file and shows an
// empty chart, and later passes add points without the window being opened again.
void TestHistoryWindow::keepHistoryStartsItAndFollowsPasses()
{
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QVERIFY(window->NoHistoryPanel->isVisible());
    QVERIFY(!window->ChartView1->isVisible());
    QVERIFY(window->lblNoHistory->text().startsWith(QStringLiteral("No history is kept")));
    QVERIFY(!QFile::exists(HistoryPath()));

    PressKey(Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(HistoryPath()));
    QTRY_VERIFY(window->ChartView1->isVisible());
    QVERIFY(!window->NoHistoryPanel->isVisible());
    // The totals already in the grid are not carried over: the first point has to come from the
    // next pass.
    QCOMPARE(window->Series1->count(), 0);

    // A pass from the main window; the open window follows it.
    const qsizetype shown = program_->log->texts[1].size();
    Form1->cmdCountNow->click();
    QTRY_VERIFY(program_->log->texts[1].size() >= shown + 2 &&
                program_->log->texts[1].last() == QByteArray("10"));
    QTRY_COMPARE(window->Series1->count(), 1);
    QCOMPARE(window->ShownSamples().first().Total, 10);
    QVERIFY(window->lblValue->isVisible());
}

// A history file that cannot be read must cost the user the chart only: the grid goes on counting,
// the window shows the fault, and the settings file stays as it was.
void TestHistoryWindow::garbageFileShowsItsFaultAndPassesGoOn()
{
    QByteArray garbage(8192, '\0');
    // The bytes follow from a formula, so each run meets the same garbage. The largest product,
    // 8191 * 7919, is about 65 million and fits an int.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) % 251);
    program_->cwd.write(QString::fromLatin1(HistoryStore::FileName), garbage);
    StartOnThree();
    const QByteArray settings = program_->SettingsFile();

    // The grid goes on: a further pass shows its totals.
    program_->Folder("A", 2, 10);
    Form1->cmdCountNow->click();
    QTRY_COMPARE(program_->log->texts[1].last(), QByteArray("20"));

    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QTRY_VERIFY(window->lblError->isVisible());
    QVERIFY(!window->lblError->text().trimmed().isEmpty());
    // The window must pass on the history's own message, not one of its own making.
    QCOMPARE(window->lblError->text(), Form1->History().ErrorText());
    QCOMPARE(program_->SettingsFile(), settings);
}

// Without the user's consent no history file may appear, whether from passes, from opening the
// window or from closing the program.
void TestHistoryWindow::historyOffLeavesOnlyTheSettingsFile()
{
    StartOnThree();
    // C's total does not change between passes, so the second pass is told by the number of texts.
    const qsizetype shown = program_->log->texts[3].size();
    Form1->cmdCountNow->click();
    QTRY_VERIFY(program_->log->texts[3].size() >= shown + 2 &&
                program_->log->texts[3].last() == QByteArray("30"));
    // Opening the window and looking around creates nothing either.
    OpenHistoryByKeys();
    ChooseWatch(QStringLiteral("C"));
    // The program is closed before the folder is listed, so that files written or left at closing
    // are caught as well.
    Form1->cmdClose->click();
    QTRY_VERIFY(!Form1->isVisible());
    QDir dir(program_->cwd.path());
    // Hidden files are listed too, or a stray dot file would go unseen. Sorting by name gives the
    // fixed order that the comparison needs.
    QCOMPARE(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             QStringList({"A", "B", "Bytetall.ini", "C"}));
}

// The exact value belongs to a point under the pointer. Once the series is replaced, by another
// range, another watch or a new opening, the label must go back to its resting text.
void TestHistoryWindow::hoverTextRestsWhenTheSeriesChanges()
{
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    // Taken before the pointer has been on any point, as the text to return to.
    const QString resting = window->lblValue->text();
    ChooseWatch(QStringLiteral("Gone"));
    ChooseRange(HistoryWindow::LastWeek);
    QCOMPARE(window->lblValue->text(), resting);

    PointAt(1);
    // These characters appear in the text of a hovered point, so they show that the hover took
    // effect; without that, the check after it would prove nothing.
    QTRY_VERIFY(window->lblValue->text().contains(QStringLiteral(" bytes (")));
    ChooseRange(HistoryWindow::Everything);
    QCOMPARE(window->lblValue->text(), resting);

    PointAt(2);
    QTRY_VERIFY(window->lblValue->text().contains(QStringLiteral(" bytes (")));
    ChooseWatch(QStringLiteral("A"));
    QCOMPARE(window->lblValue->text(), resting);

    // The range is still Everything, so "Gone" has its five points again and index 2 exists.
    ChooseWatch(QStringLiteral("Gone"));
    PointAt(2);
    QTRY_VERIFY(window->lblValue->text().contains(QStringLiteral(" bytes (")));
    PressKey(Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
    // Alt+E means Export in the History window and the Edit menu in the main one, so the main
    // window has to be active before the keys are sent.
    Form1->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
    OpenHistoryByKeys();
    QCOMPARE(window->lblValue->text(), resting);
}

// Two narrow spans. Between 6.05 and 6.20 GiB, labels with one decimal would soon repeat; 100 to
// 250 bytes must not show fractions of a byte.
void TestHistoryWindow::valueAxisLabelsReadApart_data()
{
    QTest::addColumn<qint64>("older");
    QTest::addColumn<qint64>("newer");

    QTest::newRow("around 6 GiB") << qint64(6.05 * GiB) << qint64(6.20 * GiB);
    QTest::newRow("whole bytes") << qint64(100) << qint64(250);
}

// Labels must differ from each other, the points must lie inside the axis, and the axis must
// depend on the shown data alone, not on what was drawn before.
void TestHistoryWindow::valueAxisLabelsReadApart()
{
    QFETCH(qint64, older);
    QFETCH(qint64, newer);

    {
        HistoryStore store(HistoryPath());
        QVERIFY(store.Start());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store.Record({Count(program_->Path("Gone"), older, now.addDays(-3))});
        store.Record({Count(program_->Path("Gone"), newer, now.addSecs(-3600))});
        // Another scale, drawn before "Gone" below.
        WatchCount other = Count(program_->Path("Other"), qint64(46.3 * GiB), now.addDays(-2));
        other.Description = "Other";
        store.Record({other});
        other.Total = qint64(49.1 * GiB);
        other.Finished = now.addSecs(-60);
        store.Record({other});
        store.Flush();
    }
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    ChooseWatch(QStringLiteral("Gone"));
    ChooseRange(HistoryWindow::LastWeek);
    QCOMPARE(window->Series1->count(), 2);
    auto* axis = qobject_cast<QValueAxis*>(window->ChartView1->chart()->axes(Qt::Vertical).first());
    QVERIFY(axis);
    QVERIFY(axis->tickCount() >= 2);
    // Ticks stand at both ends, so there is one gap fewer than there are ticks: 4 ticks from 0 to
    // 300 are 100 apart.
    const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
    QStringList labels;
    // Builds the labels from the axis's printf-style format, in the way the chart writes them.
    for (int i = 0; i < axis->tickCount(); ++i)
        labels.append(QString::asprintf(qPrintable(axis->labelFormat()), axis->min() + i * step));
    // A set drops duplicates, so equal sizes mean that no two labels read the same.
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    if (step == std::round(step))
        QVERIFY2(!labels.join(' ').contains('.'), qPrintable(labels.join(' ')));
    // The newest, largest point stays below the top border, the oldest
    // above the bottom one.
    QVERIFY2(window->Series1->at(1).y() < axis->max(), qPrintable(labels.join(' ')));
    // An axis that starts at 0 may have the oldest point on its border, since there is nothing
    // below to show.
    QVERIFY2(window->Series1->at(0).y() > axis->min() || axis->min() == 0,
             qPrintable(labels.join(' ')));
    // The same watch and range draw the same axis whichever watch was shown
    // before.
    const auto drawn = [axis] { return std::tuple(axis->min(), axis->max(), axis->tickCount()); };
    const auto first = drawn();
    // "Other" lies at 46 to 49 GiB. If the axis were rounded from its previous range instead of
    // from the data, coming back to "Gone" would give other ends or another number of ticks.
    ChooseWatch(QStringLiteral("Other"));
    ChooseWatch(QStringLiteral("Gone"));
    QCOMPARE(drawn(), first);
}

void TestHistoryWindow::emptyHistoryEndsNow()
{
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QCOMPARE(window->cmbRange->currentIndex(), int(HistoryWindow::Everything));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    PressKey(Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(window->ChartView1->isVisible());
    QTRY_VERIFY(!window->Reading());
    QCOMPARE(window->Series1->count(), 0);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    auto* axis =
        qobject_cast<QCategoryAxis*>(window->ChartView1->chart()->axes(Qt::Horizontal).first());
    QVERIFY(axis);
    const QDateTime max = QDateTime::fromMSecsSinceEpoch(qint64(axis->max()));
    const QDateTime min = QDateTime::fromMSecsSinceEpoch(qint64(axis->min()));
    QVERIFY2(max >= before && max <= after, qPrintable(max.toString()));
    QCOMPARE(min.secsTo(max), qint64(86400));
}

// Changing to a watch with nothing in the range must clear the old point from the screen as well
// as from the series.
void TestHistoryWindow::switchingWatchLeavesNoOldPoint()
{
    {
        HistoryStore store(HistoryPath());
        QVERIFY(store.Start());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Six hours ago falls within the last day, so "Gone" has exactly one point there.
        store.Record({Count(program_->Path("Gone"), 5 * GiB, now.addSecs(-6 * 3600))});
        // Rows older than a day: none in the last day.
        WatchCount other = Count(program_->Path("Other"), 7 * GiB, now.addDays(-3));
        other.Description = "Other";
        store.Record({other});
        other.Total = 3 * GiB;
        other.Finished = now.addDays(-2);
        store.Record({other});
        store.Flush();
    }
    program_->Start({});
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    ChooseWatch(QStringLiteral("Gone"));
    ChooseRange(HistoryWindow::LastDay);
    QCOMPARE(window->Series1->count(), 1);
    // Found while the point is still shown, since its place cannot be asked for once the series is
    // empty. It is mapped to the window because the picture below is of the whole window.
    const QPoint old = window->ChartView1->viewport()->mapTo(window, PointOnView(0));
    // What the window shows on screen, stale paint and all, near the point:
    // pixels with the line's blue in them.
    auto tintedNearOld = [&] {
        // Reads the screen instead of rendering the widget: rendering would paint afresh and hide
        // a point left over from before.
        const QImage image = window->screen()->grabWindow(window->winId()).toImage();
        int tinted = 0;
        // Looks at a square of 9 by 9 pixels around the point.
        for (int y = old.y() - 4; y <= old.y() + 4; ++y)
            for (int x = old.x() - 4; x <= old.x() + 4; ++x) {
                const QColor colour = image.pixelColor(x, y);
                // White and grey have equal red and blue, so a clear surplus of blue marks the
                // line's colour; the margin of 8 passes over slight tints.
                if (image.rect().contains(x, y) && colour.blue() > colour.red() + 8)
                    ++tinted;
            }
        return tinted;
    };
    // Proves that the search finds the point while it is there. Without this, finding none
    // afterwards would mean little.
    QTRY_VERIFY(tintedNearOld() > 0);

    ChooseWatch(QStringLiteral("Other"));
    QCOMPARE(window->Series1->count(), 0);
    QTRY_COMPARE(tintedNearOld(), 0);
}

// If the file vanishes while the program runs, the next pass must notice, say so and offer to keep
// history again, not quietly make a new file.
void TestHistoryWindow::deletedFileOffersToKeepHistory()
{
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    QVERIFY(window->ChartView1->isVisible());
    QVERIFY(QFile::remove(HistoryPath()));
    // The deletion itself tells the window nothing here; the pass that follows makes the program
    // turn to the file again.
    Form1->cmdCountNow->click();
    QTRY_VERIFY(window->lblError->isVisible());
    QVERIFY2(window->lblError->text().contains(QStringLiteral("was deleted")),
             qPrintable(window->lblError->text()));
    QTRY_VERIFY(window->NoHistoryPanel->isVisible());
    QVERIFY(window->cmdKeep->isVisible());
    QVERIFY(!window->ChartView1->isVisible());

    // The offered button starts a new file.
    window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));
    PressKey(Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(QFile::exists(HistoryPath()));
    QTRY_VERIFY(window->ChartView1->isVisible());
}

// An export that fails because its source cannot be read must blame the reading, not the target
// file, and must not create that file.
void TestHistoryWindow::exportOfAnUnreadableHistorySaysSo()
{
    program_->cwd.write(QString::fromLatin1(HistoryStore::FileName), QByteArray(8192, 'x'));
    StartOnThree();
    OpenHistoryByKeys();
    QTRY_VERIFY(Form1->HistoryWindow1()->lblError->isVisible());
    const QString target = program_->cwd.path() + "/export.csv";
    BoxAnswerer box;
    ExportThroughTheDialog(target);
    QTRY_VERIFY(box.seen);
    QVERIFY2(box.text.contains(QStringLiteral("The history could not be read")),
             qPrintable(box.text));
    QVERIFY2(!box.text.contains(QStringLiteral("could not be written")), qPrintable(box.text));
    QVERIFY(!QFile::exists(target));
}

// A name typed without a suffix gets ".csv", and only that file may exist: "export1" becomes
// "export1.csv".
void TestHistoryWindow::exportAddsTheCsvSuffix()
{
    SeedFiveRows();
    StartOnThree();
    OpenHistoryByKeys();
    const QString typed = program_->cwd.path() + "/export1";
    ExportThroughTheDialog(typed);
    QTRY_VERIFY(QFile::exists(typed + ".csv"));
    QVERIFY(!QFile::exists(typed));
    QFile file(typed + ".csv");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The header is enough to show that the export went into the renamed file.
    QVERIFY(
        file.readAll().startsWith("time,path,description,bytes,entries,unreadable_folders\r\n"));
}

void TestHistoryWindow::closesByKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
}

// Either key closes the History window alone; the main window has to stay open.
void TestHistoryWindow::closesByKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    PressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(Form1->isVisible());
}

void TestHistoryWindow::timeTicksAreRoundAndDistinct_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("width");

    const qint64 minute = 60;
    const qint64 hour = 3600;
    const qint64 day = 86400;
    QTest::newRow("20 seconds") << qint64(20) << 600;
    QTest::newRow("90 seconds") << 90 * qint64(1) << 600;
    QTest::newRow("4 minutes") << 4 * minute << 600;
    QTest::newRow("4 minutes, narrow") << 4 * minute << 150;
    QTest::newRow("47 minutes") << 47 * minute << 600;
    QTest::newRow("3 hours") << 3 * hour << 600;
    QTest::newRow("a day") << day << 600;
    QTest::newRow("a day, wide") << day << 1800;
    QTest::newRow("2 days, narrow") << 2 * day << 200;
    QTest::newRow("a week") << 7 * day << 600;
    QTest::newRow("a month") << 30 * day << 600;
    QTest::newRow("5 months") << 150 * day << 600;
    QTest::newRow("a year") << 365 * day << 600;
    QTest::newRow("3 years") << 3 * 365 * day << 600;
    QTest::newRow("40 years") << 40 * 365 * day << 600;
}

void TestHistoryWindow::timeTicksAreRoundAndDistinct()
{
    QFETCH(qint64, span);
    QFETCH(int, width);

    const QFontMetrics metrics(QApplication::font());
    const auto measure = [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    // Ends at odd moments, so that no tick is round by chance.
    for (const qint64 end :
         {qint64(1798787537123), qint64(1767225600000 + 7 * 3600000 + 1234567)}) {
        const qint64 from = end - span * 1000;
        const HistoryFigures::TimeTicks ticks =
            HistoryFigures::ChooseTimeTicks(from, end, width, measure);
        QVERIFY2(ticks.Times.size() >= 2, qPrintable(ticks.Labels.join(' ')));
        QCOMPARE(ticks.Labels.size(), ticks.Times.size());
        QCOMPARE(QSet<QString>(ticks.Labels.begin(), ticks.Labels.end()).size(),
                 ticks.Labels.size());
        int widest = 0;
        for (const QString& label : ticks.Labels)
            widest = qMax(widest, measure(label));
        QVERIFY2(ticks.Times.size() * widest <= width, qPrintable(ticks.Labels.join(' ')));
        const qint64 step = ticks.Times[1] - ticks.Times[0];
        static const QList<qint64> shortSteps = {
            1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
        for (qsizetype i = 0; i < ticks.Times.size(); ++i) {
            const qint64 at = ticks.Times[i];
            QVERIFY(at >= from && at <= end);
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(at);
            const qint64 ofDay = local.time().msecsSinceStartOfDay();
            if (step < 86400 * 1000) {
                QVERIFY2(shortSteps.contains(step / 1000) && step % 1000 == 0,
                         qPrintable(QString::number(step)));
                QCOMPARE(ofDay % step, 0);
            } else {
                QCOMPARE(ofDay, 0);
            }
        }
    }
}

// A day that ends in the evening has its ticks on the last day alone; they
// still say which day, as the chart crosses midnight.
void TestHistoryWindow::timeLabelsOfARangeOverMidnightHaveDates()
{
    const QFontMetrics metrics(QApplication::font());
    const auto measure = [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    const QDateTime end(QDate(2027, 1, 2), QTime(18, 8, 17));
    const qint64 to = end.toMSecsSinceEpoch();
    const HistoryFigures::TimeTicks ticks =
        HistoryFigures::ChooseTimeTicks(to - 86400 * 1000, to, 600, measure);
    QVERIFY(ticks.Labels.size() >= 2);
    const QRegularExpression dated(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
    for (const QString& label : ticks.Labels)
        QVERIFY2(dated.match(label).hasMatch(), qPrintable(ticks.Labels.join(u' ')));
}

void TestHistoryWindow::timeAxisOfAFewMinutesReadsApart()
{
    // Five counts over four minutes.
    SeedSpaced({10 * GiB, 11 * GiB, 12 * GiB, 13 * GiB, 14 * GiB}, 60);
    StartOnThree();
    OpenHistoryByKeys();
    ChooseWatch(QStringLiteral("Gone"));
    QCOMPARE(Form1->HistoryWindow1()->Series1->count(), 5);
    const QStringList labels = TickLabels();
    QVERIFY2(labels.size() >= 2, qPrintable(labels.join(' ')));
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    // A minute's ticks or finer, each on its round time.
    for (const qint64 at : TickTimes())
        QCOMPARE(at % 1000, 0);
    const QList<qint64> times = TickTimes();
    QVERIFY(times[1] - times[0] <= 60000);
}

void TestHistoryWindow::timeLabelsStayInsideTheChart_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("width");

    // The ranges up to now, where the clock places the ticks; and all of a
    // history ending a minute past a round time, which puts the last tick
    // at the plot's right edge, and starting on one, which puts the first
    // at its left edge.
    const qint64 day = 86400;
    for (const int width : {480, 1000}) {
        const QByteArray at = QByteArray::number(width) + " wide";
        QTest::newRow("Last day, " + at) << int(HistoryWindow::LastDay) << qint64(0) << width;
        QTest::newRow("Last year, " + at) << int(HistoryWindow::LastYear) << qint64(0) << width;
        QTest::newRow("a day to midnight, " + at) << int(HistoryWindow::Everything) << day << width;
        QTest::newRow("a week to midnight, " + at)
            << int(HistoryWindow::Everything) << 7 * day << width;
        QTest::newRow("a quarter to a month's first, " + at)
            << int(HistoryWindow::Everything) << 91 * day << width;
    }
}

void TestHistoryWindow::timeLabelsStayInsideTheChart()
{
    QFETCH(int, range);
    QFETCH(qint64, span);
    QFETCH(int, width);

    if (span == 0) {
        SeedFiveRows();
    } else {
        HistoryStore store(HistoryPath());
        QVERIFY(store.Start());
        const QDateTime first(QDate(2026, 12, 1).addDays(-span / 86400), QTime(0, 0));
        const QDateTime last = QDateTime(QDate(2026, 12, 1), QTime(0, 1));
        store.Record({Count(program_->Path("Gone"), 5 * GiB, first)});
        store.Record({Count(program_->Path("Gone"), 6 * GiB, last)});
        store.Flush();
        QCOMPARE(store.ErrorText(), QString());
    }
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    window->resize(width, window->height());
    QTRY_COMPARE(window->width(), width);
    ChooseWatch(QStringLiteral("Gone"));
    ChooseRange(range);
    QCOMPARE(window->Series1->count(), span == 0 ? range + 1 : 2);
    QTRY_VERIFY(window->ChartView1->chart()->plotArea().width() > 0);
    QTRY_VERIFY2(LabelsCut().isEmpty(), qPrintable(LabelsCut().join(", ")));
    QVERIFY2(TickLabels().size() >= 2, qPrintable(TickLabels().join(' ')));
}

void TestHistoryWindow::hoverGivesSecondsWhereCountsAreClose_data()
{
    QTest::addColumn<qint64>("apart");
    QTest::addColumn<bool>("seconds");

    QTest::newRow("20 seconds apart") << qint64(20) << true;
    QTest::newRow("59 seconds apart") << qint64(59) << true;
    QTest::newRow("an hour apart") << qint64(3600) << false;
}

void TestHistoryWindow::hoverGivesSecondsWhereCountsAreClose()
{
    QFETCH(qint64, apart);
    QFETCH(bool, seconds);

    SeedSpaced({5 * GiB, 6 * GiB, 7 * GiB}, apart);
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    ChooseWatch(QStringLiteral("Gone"));
    QCOMPARE(window->Series1->count(), 3);
    const HistorySample newest = window->ShownSamples()[2];
    const QString time = newest.Time.toLocalTime().toString(
        seconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm"));
    // Pointed at again until the line is under the pointer: the chart lays
    // its axes out from the event loop.
    QTRY_VERIFY((PointAt(2), window->lblValue->text() ==
                                 QStringLiteral("7,516,192,768 bytes (7.0 GiB) at ") + time));
}

void TestHistoryWindow::axesHoldWhileThePointerRests()
{
    SeedSpaced({5 * GiB, 6 * GiB, 7 * GiB, 8 * GiB}, 3600);
    StartOnThree();
    OpenHistoryByKeys();
    HistoryWindow* window = Form1->HistoryWindow1();
    ChooseWatch(QStringLiteral("Gone"));
    QCOMPARE(window->Series1->count(), 4);
    QChart* chart = window->ChartView1->chart();
    auto* values = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
    QAbstractAxis* times = chart->axes(Qt::Horizontal).first();
    const auto ranges = [&] {
        const auto* category = qobject_cast<QCategoryAxis*>(times);
        return std::tuple(values->min(), values->max(), category ? category->min() : 0.0,
                          category ? category->max() : 0.0, TickLabels());
    };
    const auto before = ranges();

    // The pointer rests on the plot, through the window system.
    QWindow* handle = window->windowHandle();
    QWidget* viewport = window->ChartView1->viewport();
    const QPoint onPlot = handle->mapFromGlobal(viewport->mapToGlobal(PointOnView(2)));
    QTest::mouseMove(handle, onPlot - QPoint(1, 0));
    QTest::mouseMove(handle, onPlot);
    QTRY_VERIFY(viewport->underMouse());

    // A pass doubles the total, later than every count shown.
    Form1->History().Record(
        {Count(program_->Path("Gone"), 16 * GiB, QDateTime::currentDateTimeUtc())});
    QTRY_COMPARE(window->Series1->count(), 5);
    QTRY_VERIFY(!window->Reading());
    QCOMPARE(window->ShownSamples().last().Total, 16 * GiB);
    QCOMPARE(ranges(), before);

    // Once the pointer leaves the plot, the axes take in the new count.
    const QPoint outside =
        handle->mapFromGlobal(window->cmdClose->mapToGlobal(window->cmdClose->rect().center()));
    QTest::mouseMove(handle, outside);
    QTRY_VERIFY(!viewport->underMouse());
    QTRY_VERIFY(values->max() > 16);
    QVERIFY(std::get<3>(ranges()) > std::get<3>(before));
}

BYTETALLY_TEST_MAIN(TestHistoryWindow)
#include "tst_HistoryWindow.moc"
