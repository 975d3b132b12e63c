// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "ui/HistoryFigures.h"

#include <functional>
#include <QByteArray>
#include <QList>
#include <QWidget>

class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPointF;
class QPushButton;
class QTimer;
class QValueAxis;
class WatchList;

// The History window: a watch's total over time, as a plot, with its growth
// a day and when its volume would be full at that rate, and the export of
// the whole history as CSV. A window of its own beside the main window, not
// modal: it follows each pass the store records. Without a history file it
// says so and offers to start one.
//
// The rows are read on a thread (HistoryReader) and reduced to what the
// plot's pixels can show: each column of the plot keeps its lowest and its
// highest count, so no peak is lost however many rows there are.
// A pass adds its rows to that reduction without the others being read
// again. While the pointer rests on the plot, a pass draws its points but
// leaves both axes as they are, so that what is pointed at stays put; the
// axes catch up once the pointer leaves the plot.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    // The plotted stretch of time, in the order the range box lists them.
    enum Range
    {
        LastDay,
        LastWeek,
        LastMonth,
        LastYear,
        Everything
    };

    // Reads the watches' descriptions from `watches`, the history from `store`.
    HistoryWindow(HistoryStore& store, const WatchList& watches, QWidget* parent = nullptr);

    // Shows the window with the watch of folder `folderPath` chosen (the
    // first one when it has none), raised and active.
    void ShowWatch(const QByteArray& folderPath);
    // The folder of the chosen watch.
    QByteArray ChosenFolder() const;

    // Runs before Keep history makes the file: the settings file's folder
    // may not be there yet.
    void setBeforeKeeping(std::function<void()> prepare) { beforeKeeping_ = std::move(prepare); }

    void cmdKeepClick();
    void cmdExportClick();

    // The counts plotted now, oldest first: every row while there are few,
    // each column's lowest and highest past that.
    const QList<HistorySample>& ShownSamples() const { return shown_; }
    // True while the plot waits for rows being read, or for the window's
    // size to settle.
    bool Reading() const;

    QLabel* lblError;
    QLabel* Label1; // "Watch:"
    QComboBox* cmbWatch;
    QLabel* Label2; // "Range:"
    QComboBox* cmbRange;
    QWidget* NoHistoryPanel;
    QLabel* lblNoHistory;
    QPushButton* cmdKeep;
    QChartView* ChartView1;
    QLineSeries* Series1;
    QLabel* lblValue;
    QLabel* lblGrowth;
    QLabel* lblFull;
    QPushButton* cmdExport;
    QPushButton* cmdClose;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The watch box anew: the main list's watches, then the folders the
    // history holds that the list no longer does; the chosen one kept.
    void FillWatches();
    // Reads the chosen watch's rows in the chosen range anew; with `clear`
    // the plot is emptied at once, as it belongs to another watch or range.
    void ShowSeries(bool clear = true);
    // The whole window after a change of the store (a fault, a history
    // started) or on being shown again.
    void Reload();
    // A pass was recorded: its rows are read and added.
    void PassRecorded();
    void ReadFinished(quint64 ticket, const std::optional<HistoryReduction>& rows);
    // The reduction's points on the plot, with the figures; the axes too
    // unless `holdAxes`.
    void Plot(bool holdAxes);
    // Both axes for what is plotted now.
    void ApplyAxes();
    // The time axis's range, in milliseconds.
    std::pair<qint64, qint64> TimeRange() const;
    // The columns the plot's width holds.
    int PlotColumns() const;
    // The chosen range's first second; 0 for Everything.
    qint64 RangeStart(qint64 now) const;
    void ShowError();
    void RestValue();
    void Series1Hovered(const QPointF& point, bool state);
    void ApplyPalette();

    HistoryStore& store_;
    std::function<void()> beforeKeeping_;
    const WatchList& watches_;
    QChart* chart_;
    QCategoryAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QList<HistorySample> shown_;
    HistoryReader reader_;
    HistoryReduction reduction_;
    // The watch the reduction holds rows of.
    QByteArray reducedFolder_;
    // The answer waited for, and whether it is a whole read.
    quint64 waitingFor_ = 0;
    bool waitingForWhole_ = false;
    // A pass came while a read went on: its rows are read after.
    bool passWaiting_ = false;
    // A pass was drawn while the pointer rested: the axes are behind.
    bool axesBehind_ = false;
    // The watch of the read going on.
    QByteArray pendingFolder_;
    int columns_ = 0;
    HistoryFigures::AxisUnit unit_;
    QTimer* resized_;
};
