// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "history/HistoryStore.h"

#include <functional>
#include <QByteArray>
#include <QList>
#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPointF;
class QPushButton;
class QValueAxis;
class WatchList;

// The History window: a watch's total over time, as a plot, with its growth
// a day and when its volume would be full at that rate, and the export of
// the whole history as CSV. A window of its own beside the main window, not
// modal: it follows each pass the store records. Without a history file it
// says so and offers to start one.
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

    // The rows plotted now, oldest first.
    const QList<HistorySample>& ShownSamples() const { return shown_; }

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

private:
    // The watch box anew: the main list's watches, then the folders the
    // history holds that the list no longer does; the chosen one kept.
    void FillWatches();
    // The chosen watch's rows in the chosen range, plotted, with the figures.
    void ShowSeries();
    // The whole window after a change of the store (new rows, a fault, a
    // history started).
    void Reload();
    void ShowError();
    void Series1Hovered(const QPointF& point, bool state);
    void ApplyPalette();

    HistoryStore& store_;
    std::function<void()> beforeKeeping_;
    const WatchList& watches_;
    QChart* chart_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* valueAxis_;
    QList<HistorySample> shown_;
};
