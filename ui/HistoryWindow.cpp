// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HistoryWindow.h"

#include "ui/ErrorBox.h"
#include "ui/FontScale.h"
#include "ui/HistoryFigures.h"
#include "watchlist/WatchList.h"

#include <algorithm>
#include <limits>
#include <QAbstractItemView>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStorageInfo>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

const char* const RangeNames[] = {QT_TRANSLATE_NOOP("HistoryWindow", "Last day"),
                                  QT_TRANSLATE_NOOP("HistoryWindow", "Last week"),
                                  QT_TRANSLATE_NOOP("HistoryWindow", "Last month"),
                                  QT_TRANSLATE_NOOP("HistoryWindow", "Last year"),
                                  QT_TRANSLATE_NOOP("HistoryWindow", "Everything")};
constexpr qint64 RangeDays[] = {1, 7, 30, 365};
constexpr int ValueTicks = 5;
constexpr qint64 HalfHour = 1800;
// A resize waits this long for the next before the plot is read again.
constexpr int ResizeSettleMs = 150;
const char* const RestingValueText =
    QT_TRANSLATE_NOOP("HistoryWindow", "Point at the line for a count's exact size and time.");

// Plain text shows a path or an error message literally even if it holds something like markup,
// and wrapping keeps a long one from widening the window.
QLabel* MakeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Outside a dialog a push button is not auto-default by itself, and Enter would then do
    // nothing on a focused button.
    button->setAutoDefault(true);
    return button;
}

} // namespace

HistoryWindow::HistoryWindow(HistoryStore& store, const WatchList& watches, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), watches_(watches), reader_(store)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("History - Bytetally"));
    const FontScale scale = FontScale::Application();
    resize(scale(QSize(640, 420)));

    lblError = MakeLabel(this, "lblError");
    QFont errorFont = lblError->font();
    errorFont.setBold(true);
    lblError->setFont(errorFont);
    lblError->hide();

    Label1 = MakeLabel(this, "Label1");
    Label1->setText(tr("&Watch:"));
    Label1->setTextFormat(Qt::AutoText);
    Label1->setWordWrap(false);
    cmbWatch = new QComboBox(this);
    cmbWatch->setObjectName(QStringLiteral("cmbWatch"));
    cmbWatch->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Label1->setBuddy(cmbWatch);
    // The drop-down list is announced on its own when it opens.
    cmbWatch->view()->setAccessibleName(tr("Watches"));
    Label2 = MakeLabel(this, "Label2");
    Label2->setText(tr("&Range:"));
    Label2->setTextFormat(Qt::AutoText);
    Label2->setWordWrap(false);
    cmbRange = new QComboBox(this);
    cmbRange->setObjectName(QStringLiteral("cmbRange"));
    for (const char* name : RangeNames)
        cmbRange->addItem(tr(name));
    cmbRange->setCurrentIndex(Everything);
    Label2->setBuddy(cmbRange);
    cmbRange->view()->setAccessibleName(tr("Ranges"));

    NoHistoryPanel = new QWidget(this);
    NoHistoryPanel->setObjectName(QStringLiteral("NoHistoryPanel"));
    lblNoHistory = MakeLabel(NoHistoryPanel, "lblNoHistory");
    lblNoHistory->setText(
        tr("No history is kept for this list of watches. Bytetally can keep one in "
           "%1 beside the settings file: a point for each watch whenever its size "
           "changes, and at least one an hour.")
            .arg(QString::fromLatin1(HistoryStore::FileName)));
    cmdKeep = MakeButton(NoHistoryPanel, "cmdKeep", tr("&Keep history"));
    auto* noHistoryLayout = new QVBoxLayout(NoHistoryPanel);
    noHistoryLayout->addStretch();
    noHistoryLayout->addWidget(lblNoHistory);
    noHistoryLayout->addWidget(cmdKeep, 0, Qt::AlignLeft);
    noHistoryLayout->addStretch();

    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    // The user's decimal point on the value axis; no grouping, which would
    // set English figures apart from the sizes beside them.
    QLocale numbers;
    numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
    chart_->setLocale(numbers);
    chart_->setLocalizeNumbers(true);
    Series1 = new QLineSeries(chart_);
    Series1->setObjectName(QStringLiteral("Series1"));
    chart_->addSeries(Series1);
    // Ticks on round times, each labelled: the labels are the categories.
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    Series1->attachAxis(timeAxis_);
    valueAxis_ = new QValueAxis(chart_);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    Series1->attachAxis(valueAxis_);
    ChartView1 = new QChartView(chart_, this);
    ChartView1->setObjectName(QStringLiteral("ChartView1"));
    ChartView1->setRenderHint(QPainter::Antialiasing);
    ChartView1->setMinimumSize(scale(QSize(320, 200)));
    // It takes the focus: a screen reader says what it shows there.
    ChartView1->setAccessibleName(tr("Total over time"));
    ChartView1->viewport()->setAccessibleName(ChartView1->accessibleName());
    ChartView1->installEventFilter(this);
    ChartView1->viewport()->installEventFilter(this);
    resized_ = new QTimer(this);
    resized_->setSingleShot(true);
    resized_->setInterval(ResizeSettleMs);

    lblValue = MakeLabel(this, "lblValue");
    lblValue->setText(tr(RestingValueText));
    lblGrowth = MakeLabel(this, "lblGrowth");
    lblFull = MakeLabel(this, "lblFull");
    cmdExport = MakeButton(this, "cmdExport", tr("&Export CSV..."));
    cmdClose = MakeButton(this, "cmdClose", tr("&Close"));

    auto* choices = new QHBoxLayout;
    choices->addWidget(Label1);
    choices->addWidget(cmbWatch, 1);
    choices->addSpacing(12);
    choices->addWidget(Label2);
    choices->addWidget(cmbRange);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblError);
    layout->addLayout(choices);
    layout->addWidget(NoHistoryPanel, 1);
    layout->addWidget(ChartView1, 1);
    layout->addWidget(lblValue);
    layout->addWidget(lblGrowth);
    layout->addWidget(lblFull);
    layout->addLayout(buttons);

    ApplyPalette();

    connect(cmbWatch, &QComboBox::currentIndexChanged, this,
            ErrorBox::Guarded([this] { ShowSeries(); }));
    connect(cmbRange, &QComboBox::currentIndexChanged, this,
            ErrorBox::Guarded([this] { ShowSeries(); }));
    connect(cmdKeep, &QPushButton::clicked, this, ErrorBox::Guarded([this] { cmdKeepClick(); }));
    connect(cmdExport, &QPushButton::clicked, this,
            ErrorBox::Guarded([this] { cmdExportClick(); }));
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
    connect(Series1, &QLineSeries::hovered, this,
            [this](const QPointF& point, bool state) { Series1Hovered(point, state); });
    connect(&store_, &HistoryStore::recorded, this, ErrorBox::Guarded([this] { PassRecorded(); }));
    connect(&reader_, &HistoryReader::finished, this,
            [this](quint64 ticket, const std::optional<HistoryReduction>& rows) {
                ErrorBox::Guard([&] { ReadFinished(ticket, rows); });
            });
    // The value axis's labels move the plot's left edge once laid out, and
    // with it the ticks that fit.
    connect(chart_, &QChart::plotAreaChanged, this, ErrorBox::Guarded([this] {
                if (!axesBehind_)
                    ApplyAxes();
            }),
            Qt::QueuedConnection);
    connect(resized_, &QTimer::timeout, this, ErrorBox::Guarded([this] {
                // A wider plot shows more than the columns read; a narrower one
                // draws the columns it has.
                if (PlotColumns() > columns_ && !ChosenFolder().isEmpty())
                    ShowSeries(false);
                else if (!axesBehind_)
                    ApplyAxes();
            }));
    connect(&store_, &HistoryStore::errorChanged, this, ErrorBox::Guarded([this] {
        // A deleted file ends the keeping with no new rows to say so.
        if (NoHistoryPanel->isHidden() != store_.Keeping())
            Reload();
        else
            ShowError();
    }));

    Reload();
}

void HistoryWindow::ShowWatch(const QByteArray& folderPath)
{
    // Shown first: the plot is read for the width it has on screen.
    show();
    Reload();
    const int index = cmbWatch->findData(folderPath);
    if (index >= 0)
        cmbWatch->setCurrentIndex(index);
    raise();
    activateWindow();
}

// Empty when the box has no entries, which ShowSeries takes as nothing to read.
QByteArray HistoryWindow::ChosenFolder() const
{
    return cmbWatch->currentData().toByteArray();
}

void HistoryWindow::cmdKeepClick()
{
    if (beforeKeeping_)
        beforeKeeping_();
    // If no history is being kept after this, Reload leaves the panel and its button in place and
    // shows the store's error text. Otherwise Reload hides the panel together with the button that
    // was clicked, so the focus is moved on to the watch box.
    store_.Start();
    Reload();
    if (store_.Keeping())
        cmbWatch->setFocus();
}

void HistoryWindow::cmdExportClick()
{
    QFileDialog dialog(this, tr("Export CSV - Bytetally"), QString(),
                       tr("CSV files (*.csv);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix still makes a file the user finds as CSV.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("Bytetally-history.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    // A failed export leaves an earlier file of that name as it was.
    QSaveFile file(fileName);
    // At most one of these two is filled, and which one picks the message below. After a failed
    // read the probing byte goes in and the store has an error text: readFault. After a short
    // write the probe fails and leaves its reason in the file: fault.
    QString fault;
    QString readFault;
    // Unbuffered, a write the disk takes only part of shows in the export
    // itself: through a buffer Qt 6.4 loses it and commits a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fault = file.errorString();
    } else if (!store_.ExportCsv(file)) {
        // The export stops at a failed read of the history or a failed write
        // of the file. A short write sets no error; one more byte brings out
        // its reason, and goes in when it was the read that failed.
        if (file.error() == QFileDevice::NoError && file.write("\n", 1) == 1 &&
            !store_.ErrorText().isEmpty())
            readFault = store_.ErrorText();
        else
            fault = file.errorString();
    } else if (!file.commit()) {
        fault = file.errorString();
    }
    if (fault.isEmpty() && readFault.isEmpty())
        return;
    // Drops what was written so far, the probing byte included, so none of it reaches the chosen
    // name.
    file.cancelWriting();
    // Name and fault go in through one arg() call: with two calls in a row, a file name containing
    // "%2" would have the fault written into it.
    QMessageBox::warning(
        this, tr("Export CSV - Bytetally"),
        ErrorBox::ErrorText(readFault.isEmpty()
                                ? tr("The history could not be written to %1: %2")
                                      .arg(QDir::toNativeSeparators(fileName), fault)
                                : tr("The history could not be read: %1").arg(readFault)));
}

bool HistoryWindow::Reading() const
{
    return waitingFor_ != 0 || resized_->isActive();
}

// The chart's colours are set as fixed brushes and pens and do not follow the palette by
// themselves, for instance on a switch to a dark theme.
void HistoryWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ApplyPalette();
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ChartView1 && event->type() == QEvent::Resize)
        resized_->start();
    if (watched == ChartView1->viewport() && event->type() == QEvent::Leave && axesBehind_)
        ErrorBox::Guard([this] { ApplyAxes(); });
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::Reload()
{
    const bool keeping = store_.Keeping();
    NoHistoryPanel->setVisible(!keeping);
    ChartView1->setVisible(keeping);
    lblValue->setVisible(keeping);
    lblGrowth->setVisible(keeping);
    lblFull->setVisible(keeping);
    cmdExport->setEnabled(keeping);
    cmbRange->setEnabled(keeping);
    FillWatches();
    RestValue();
    ShowSeries(false);
    ShowError();
}

void HistoryWindow::FillWatches()
{
    const QByteArray chosen = ChosenFolder();
    const QSignalBlocker quiet(cmbWatch);
    cmbWatch->clear();
    for (int row = 1; row <= watches_.WatchCount(); ++row) {
        const Watch& watch = watches_.Row(row);
        if (cmbWatch->findData(watch.FolderPath) >= 0)
            continue;
        cmbWatch->addItem(QString::fromUtf8(watch.Name()), watch.FolderPath);
        cmbWatch->setItemData(cmbWatch->count() - 1, QFile::decodeName(watch.FolderPath),
                              Qt::ToolTipRole);
    }
    if (store_.Keeping())
        for (const HistoryWatch& watch : store_.Watches()) {
            if (cmbWatch->findData(watch.FolderPath) >= 0)
                continue;
            const QByteArray& text =
                watch.Description.isEmpty() ? watch.FolderPath : watch.Description;
            cmbWatch->addItem(tr("%1 (no longer watched)").arg(QString::fromUtf8(text)),
                              watch.FolderPath);
            cmbWatch->setItemData(cmbWatch->count() - 1, QFile::decodeName(watch.FolderPath),
                                  Qt::ToolTipRole);
        }
    const int index = cmbWatch->findData(chosen);
    cmbWatch->setCurrentIndex(index >= 0 ? index : 0);
}

qint64 HistoryWindow::RangeStart(qint64 now) const
{
    const int range = cmbRange->currentIndex();
    return range == Everything || range < 0 ? 0 : now - RangeDays[range] * 86400;
}

int HistoryWindow::PlotColumns() const
{
    // The plot takes most of the view: a column for each of the view's
    // pixels is at least one for each of the plot's.
    return std::max(50, ChartView1->viewport()->width());
}

void HistoryWindow::ShowSeries(bool clear)
{
    const QByteArray folder = ChosenFolder();
    if (clear || folder != reducedFolder_) {
        RestValue();
        reduction_ = HistoryReduction();
        reducedFolder_.clear();
        Plot(false);
    }
    passWaiting_ = false;
    if (!store_.Keeping() || folder.isEmpty()) {
        waitingFor_ = 0;
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const bool everything = RangeStart(now) == 0;
    columns_ = PlotColumns();
    HistoryReader::Request request;
    request.Folder = folder;
    request.From = RangeStart(now);
    request.To = everything ? std::numeric_limits<qint64>::max() / 2 : now;
    request.SpanOfRows = everything;
    request.Columns = columns_;
    waitingFor_ = reader_.Start(request);
    waitingForWhole_ = true;
    pendingFolder_ = folder;
}

void HistoryWindow::PassRecorded()
{
    // A deleted file or a new one changes more than the plot.
    if (NoHistoryPanel->isHidden() != store_.Keeping()) {
        Reload();
        return;
    }
    FillWatches();
    const QByteArray folder = ChosenFolder();
    if (waitingFor_ != 0 && folder == pendingFolder_) {
        passWaiting_ = true;
        return;
    }
    if (folder != reducedFolder_ || reduction_.IsEmpty()) {
        ShowSeries(folder != reducedFolder_);
        return;
    }
    HistoryReader::Request request;
    request.Folder = folder;
    request.After = reduction_;
    waitingFor_ = reader_.Start(request);
    waitingForWhole_ = false;
    pendingFolder_ = folder;
}

void HistoryWindow::ReadFinished(quint64 ticket, const std::optional<HistoryReduction>& rows)
{
    if (ticket != waitingFor_)
        return;
    waitingFor_ = 0;
    bool holdAxes = false;
    if (waitingForWhole_) {
        reduction_ = rows ? *rows : HistoryReduction();
        reducedFolder_ = pendingFolder_;
    } else if (rows) {
        reduction_.Add(*rows);
        const qint64 start = RangeStart(QDateTime::currentSecsSinceEpoch());
        if (start != 0)
            reduction_.DropBefore(start);
        while (reduction_.Columns() > 2 * qint64(columns_))
            reduction_.Coarsen();
        holdAxes = ChartView1->viewport()->underMouse();
    }
    Plot(holdAxes);
    if (passWaiting_) {
        passWaiting_ = false;
        PassRecorded();
    }
}

void HistoryWindow::Plot(bool holdAxes)
{
    const QList<HistoryReduction::Row> rows = reduction_.Points();
    shown_.clear();
    shown_.reserve(rows.size());
    if (!holdAxes)
        unit_ = HistoryFigures::UnitFor(reduction_.IsEmpty() ? 0 : reduction_.Highest());
    QList<QPointF> points;
    points.reserve(rows.size());
    for (const HistoryReduction::Row& row : rows) {
        shown_.append(
            {.Time = QDateTime::fromSecsSinceEpoch(row.Time, Qt::UTC), .Total = row.Total});
        points.append(QPointF(double(row.Time) * 1000, double(row.Total) / unit_.Divisor));
    }
    Series1->replace(points);
    // Dots tell counts apart while there are few; many would smear the line.
    Series1->setPointsVisible(points.size() <= 100);
    // The series repaints only its new extent, which leaves the dot of a
    // single earlier point on screen.
    ChartView1->viewport()->update();
    if (holdAxes)
        axesBehind_ = true;
    else
        ApplyAxes();

    const std::optional<double> perDay = reduction_.GrowthPerDay();
    lblGrowth->setText(HistoryFigures::GrowthText(perDay, reduction_.Rows()));
    QString full;
    if (perDay && *perDay >= 1) {
        const QStorageInfo volume(QFile::decodeName(reducedFolder_));
        full = volume.isValid() && volume.isReady()
                   ? HistoryFigures::FullText(perDay, volume.bytesAvailable(), QDate::currentDate())
                   : tr("The free space of the folder's volume cannot be read");
    }
    lblFull->setText(full);
    lblFull->setVisible(store_.Keeping() && !full.isEmpty());
}

std::pair<qint64, qint64> HistoryWindow::TimeRange() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 start = RangeStart(now / 1000);
    // Everything spans the rows themselves; the other ranges their period,
    // so that a quiet week shows as one.
    if (start != 0)
        return {start * 1000, now};
    // With no rows yet, the last day up to now.
    if (shown_.isEmpty())
        return {now - 86400 * 1000, now};
    const qint64 first = shown_.first().Time.toMSecsSinceEpoch();
    const qint64 last = shown_.last().Time.toMSecsSinceEpoch();
    if (last > first)
        return {first, last};
    return {first - HalfHour * 1000, first + HalfHour * 1000};
}

void HistoryWindow::ApplyAxes()
{
    axesBehind_ = false;
    const auto [from, to] = TimeRange();
    const QFontMetrics metrics(timeAxis_->labelsFont());
    const int width =
        int(chart_->plotArea().width()) > 0 ? int(chart_->plotArea().width()) : PlotColumns();
    const HistoryFigures::TimeTicks ticks =
        HistoryFigures::ChooseTimeTicks(from, to, width, [&metrics](const QString& text) {
            return metrics.horizontalAdvance(text);
        });
    for (const QString& label : timeAxis_->categoriesLabels())
        timeAxis_->remove(label);
    // A category ends at each tick; the first starts before the range so
    // that a tick on its first moment is one too.
    timeAxis_->setStartValue(double(from - 1));
    // The axis centres each label on its tick and lets the view cut one
    // that stands past the chart's edge: such a tick is left out.
    const QRectF plot = chart_->plotArea();
    const auto fits = [&](qint64 at, const QString& label) {
        if (plot.width() <= 0 || to <= from)
            return true;
        const double x = plot.left() + plot.width() * double(at - from) / double(to - from);
        const double half = metrics.horizontalAdvance(label) / 2.0 + 1;
        return x - half >= 0 && x + half <= chart_->size().width();
    };
    for (qsizetype i = 0; i < ticks.Times.size(); ++i)
        if (fits(ticks.Times[i], ticks.Labels[i]))
            timeAxis_->append(ticks.Labels[i], double(ticks.Times[i]));
    timeAxis_->setRange(double(from), double(to));

    double low = reduction_.IsEmpty() ? 0 : double(reduction_.Lowest()) / unit_.Divisor;
    double high = reduction_.IsEmpty() ? 0 : double(reduction_.Highest()) / unit_.Divisor;
    if (high - low < 0.1) {
        low = qMax(0.0, low - 1);
        high += 1;
    }
    // Room above and below keeps the points off the plot's borders.
    const double room = (high - low) * 0.05;
    low = qMax(0.0, low - room);
    high += room;
    // Nice numbers change the tick count they start from: each drawing
    // starts from the same one, so a watch's axis never depends on the one
    // shown before it.
    valueAxis_->setTickCount(ValueTicks);
    valueAxis_->setRange(low, high);
    valueAxis_->applyNiceNumbers();
    const double step =
        (valueAxis_->max() - valueAxis_->min()) / qMax(1, valueAxis_->tickCount() - 1);
    valueAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(HistoryFigures::AxisDecimals(step)));
    valueAxis_->setTitleText(unit_.Name);
}

void HistoryWindow::RestValue()
{
    // A value pointed at before belongs to a series replaced, or to a
    // window closed since.
    lblValue->setText(tr(RestingValueText));
    QToolTip::hideText();
}

void HistoryWindow::ShowError()
{
    const QString text = store_.ErrorText();
    lblError->setText(text);
    lblError->setVisible(!text.isEmpty());
}

void HistoryWindow::Series1Hovered(const QPointF& point, bool state)
{
    if (!state || shown_.isEmpty())
        return;
    // The pointer is on the line, perhaps between two counts: the nearest
    // count in time is the one meant.
    const qint64 at = qint64(point.x());
    const auto later = std::lower_bound(shown_.cbegin(), shown_.cend(), at,
                                        [](const HistorySample& sample, qint64 ms) {
                                            return sample.Time.toMSecsSinceEpoch() < ms;
                                        });
    qsizetype index = later - shown_.cbegin();
    if (index == shown_.size() || (index > 0 && at - shown_[index - 1].Time.toMSecsSinceEpoch() <
                                                    shown_[index].Time.toMSecsSinceEpoch() - at))
        --index;
    QList<qint64> around;
    for (qsizetype i = qMax<qsizetype>(0, index - 1); i <= qMin(shown_.size() - 1, index + 1); ++i)
        around.append(shown_[i].Time.toSecsSinceEpoch());
    const HistorySample& nearest = shown_[index];
    const QString text = HistoryFigures::ValueText(
        nearest.Total, nearest.Time, HistoryFigures::NeedsSeconds(around, index > 0 ? 1 : 0));
    lblValue->setText(text);
    QToolTip::showText(QCursor::pos(), text, ChartView1);
}

// Needs the chart, both axes, the series and the view, so the constructor calls it only once these
// exist.
void HistoryWindow::ApplyPalette()
{
    const QPalette colours = palette();
    chart_->setBackgroundBrush(colours.brush(QPalette::Base));
    chart_->setBackgroundPen(Qt::NoPen);
    // The casts give both list elements one type, without which the loop would not compile.
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(valueAxis_)}) {
        axis->setLabelsBrush(colours.brush(QPalette::Text));
        axis->setTitleBrush(colours.brush(QPalette::Text));
        axis->setLinePenColor(colours.color(QPalette::Text));
        axis->setGridLineColor(colours.color(QPalette::Mid));
    }
    QPen line(colours.color(QPalette::Highlight));
    line.setWidth(2);
    Series1->setPen(line);
    Series1->setBrush(colours.brush(QPalette::Highlight));
    ChartView1->setBackgroundBrush(colours.brush(QPalette::Base));
}
