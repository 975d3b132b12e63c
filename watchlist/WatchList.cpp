// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchlist/WatchList.h"

#include "core/ProgramState.h"
#include "counting/SizeToolTip.h"
#include "platform/FileSystem.h"
#include "platform/WallClock.h"

#include <QCoreApplication>

namespace {

// The size column in the user's language. The list holds the English texts,
// which the count report and the tests read as they are; a count waiting to
// finish shows the previous text in brackets.
QString ShownSizeText(const QByteArray& text)
{
    if (text == ProgramState::NotFoundText)
        return QCoreApplication::translate("WatchList", "Not found!");
    if (text == ProgramState::NoAccessText)
        return QCoreApplication::translate("WatchList", "No access!");
    // Strips the opening bracket and the four closing characters, then translates what is left:
    // "(Not found!)..." has 15 bytes, and mid(1, 10) yields "Not found!". The size check leaves
    // "()..." as it is, having nothing inside.
    if (text.startsWith('(') && text.endsWith(")...") && text.size() > 5)
        return u'(' + ShownSizeText(text.mid(1, text.size() - 5)) + QStringLiteral(")...");
    return QString::fromUtf8(text);
}

} // namespace

WatchList::WatchList(QObject* parent) : QAbstractTableModel(parent)
{
    // An hour told coarsely could be minutes late.
    markExpiry_.setTimerType(Qt::PreciseTimer);
    markExpiry_.setSingleShot(true);
    connect(&markExpiry_, &QTimer::timeout, this, &WatchList::ExpireMarks);
    connect(&WallClock::Instance(), &WallClock::moved, this, &WatchList::ExpireMarks);
}

const Watch& WatchList::Row(int row) const
{
    // Row 1 is accepted even when there are no watches, because the blank row is stored like the
    // others. Row 0, the header, has no Watch behind it.
    Q_ASSERT(row >= 1 && row < RowCount());
    return rows_[row - 1];
}

Watch& WatchList::RowRef(int row)
{
    Q_ASSERT(row >= 1 && row < RowCount());
    return rows_[row - 1];
}

void WatchList::cellChanged(int row, Column column)
{
    // Callers pass grid rows, and the model index is one less. The same shift applies wherever a
    // grid row meets `rows_`, `counted_` or index().
    emit dataChanged(index(row - 1, column), index(row - 1, column));
}

void WatchList::rowChanged(int row)
{
    emit dataChanged(index(row - 1, 0), index(row - 1, ColumnCount - 1));
}

void WatchList::setDescription(int row, const QByteArray& text)
{
    RowRef(row).Description = text;
    cellChanged(row, DescriptionColumn);
}

void WatchList::setSizeText(int row, const QByteArray& text)
{
    RowRef(row).SizeText = text;
    cellChanged(row, SizeColumn);
}

void WatchList::setFolderPath(int row, const QByteArray& path)
{
    // Compared before the assignment, which would make the two paths equal. Setting the same path
    // again therefore keeps the row's counts.
    const bool moved = RowRef(row).FolderPath != path;
    RowRef(row).FolderPath = path;
    cellChanged(row, PathColumn);
    if (moved)
        ForgetCount(row);
}

void WatchList::setCount(int row, const ::WatchCount& count)
{
    Counted& counted = counted_[row - 1];
    // A count with other patterns measures something else: it is no change
    // of the folder, and nothing is measured from the count before it.
    if (counted.last && counted.last->Exclusions.Patterns() != count.Exclusions.Patterns())
        counted = Counted{};
    if (counted.last) {
        counted.previousTotal = counted.last->Total;
        counted.previousFinished = counted.last->Finished;
        if (count.Total != counted.last->Total)
            counted.mark =
                ChangeMark{.Change = count.Total - counted.last->Total,
                           .At = count.Finished.isValid() ? count.Finished : WallClock::Now()};
    }
    counted.last = count;
    counted.retried = false;
    countChanged(row);
    ExpireMarks();
}

std::optional<ChangeMark> WatchList::Held(const Counted& counted)
{
    // The timer may wake late (after a suspend): what it has not dropped
    // yet is not shown either.
    if (counted.mark && counted.mark->HeldAt(WallClock::Now()))
        return counted.mark;
    return std::nullopt;
}

std::optional<ChangeMark> WatchList::HeldMark(int row) const
{
    Q_ASSERT(row >= 1 && row < RowCount());
    return Held(counted_[row - 1]);
}

void WatchList::ExpireMarks()
{
    const QDateTime now = WallClock::Now();
    std::optional<QDateTime> next;
    for (int row = 1; row < RowCount(); ++row) {
        std::optional<ChangeMark>& mark = counted_[row - 1].mark;
        if (!mark)
            continue;
        if (!mark->HeldAt(now)) {
            mark.reset();
            countChanged(row);
        } else if (!next || mark->Until() < *next) {
            next = mark->Until();
        }
    }
    if (next)
        markExpiry_.start(int(qMin<qint64>(now.msecsTo(*next) + 1, ChangeMark::HeldMs)));
    else
        markExpiry_.stop();
}

void WatchList::setCountRetried(int row)
{
    counted_[row - 1].retried = true;
    countChanged(row);
}

bool WatchList::CountRetried(int row) const
{
    Q_ASSERT(row >= 1 && row < RowCount());
    return counted_[row - 1].retried;
}

void WatchList::ForgetCount(int row)
{
    // Clears the previous total along with the last count, so the next count is treated as a first
    // one instead of being compared with an outdated total.
    counted_[row - 1] = Counted{};
    countChanged(row);
}

void WatchList::countChanged(int row)
{
    // The size text is not among them: it changes on its own.
    emit dataChanged(index(row - 1, SizeColumn), index(row - 1, SizeColumn),
                     {Qt::ToolTipRole, Qt::AccessibleDescriptionRole, ChangeRole, PartialRole});
}

QVariant WatchList::SizeCellToolTip(const Counted& counted)
{
    QString text;
    if (counted.retried)
        text = SizeToolTip::NotCountedForDescriptors();
    if (counted.last) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += SizeToolTip::Text(*counted.last, counted.previousTotal, counted.previousFinished,
                                  Held(counted));
    }
    return text.isEmpty() ? QVariant() : QVariant(text);
}

const std::optional<::WatchCount>& WatchList::LastCount(int row) const
{
    Q_ASSERT(row >= 1 && row < RowCount());
    // A reference into `counted_`, not a copy: adding or removing rows may invalidate it, and a
    // later setCount changes what it shows.
    return counted_[row - 1].last;
}

void WatchList::setHeaderText(int column, const QString& text)
{
    // `column` is used as an array index without a check, so it must be from 0 to ColumnCount - 1.
    headerTexts_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QByteArray WatchList::FirstSizeText(const QByteArray& path)
{
    return FileSystem::DirectoryExists(path) ? ProgramState::NotCountedText
                                             : ProgramState::NotFoundText;
}

void WatchList::AddWatchRow(const QByteArray& path, const QByteArray& description,
                            const QByteArray& extra)
{
    InsertWatchRow(watchCount_ + 1, path, description, extra);
}

void WatchList::InsertWatchRow(int row, const QByteArray& path, const QByteArray& description,
                               const QByteArray& extra)
{
    Q_ASSERT(row >= 1 && row <= watchCount_ + 1);
    const Watch watch{.Description = description,
                      .SizeText = FirstSizeText(path),
                      .FolderPath = path,
                      .Extra = extra};
    if (watchCount_ == 0) {
        // The blank row 1 becomes the first watch.
        rows_[0] = watch;
        counted_[0] = Counted{};
        watchCount_ = 1;
        rowChanged(1);
    } else {
        beginInsertRows({}, row - 1, row - 1);
        rows_.insert(row - 1, watch);
        counted_.insert(row - 1, Counted{});
        ++watchCount_;
        endInsertRows();
    }
    emit watchAdded();
}

void WatchList::RemoveWatchRow(int removed)
{
    Q_ASSERT(removed >= 1 && removed <= watchCount_);
    // Later rows move up into the removed one, so the grid's selection stays
    // on the same row number; then the last row is dropped.
    const int last = RowCount() - 1;
    // Removing row 2 of 4 copies row 3 to 2 and row 4 to 3, leaving the old row 4 as a duplicate
    // to drop. The counts move along, so that each stays with its watch.
    for (int row = removed; row < last; ++row) {
        rows_[row - 1] = rows_[row];
        counted_[row - 1] = counted_[row];
    }
    --watchCount_;
    // The only watch was removed: its row is blanked and kept, since the model must not fall below
    // one row.
    if (watchCount_ == 0) {
        rows_[0] = Watch{};
        counted_[0] = Counted{};
        rowChanged(1);
    } else {
        // Covers just the rows that received another watch: after removing row 2 of 4, model rows
        // 1 and 2. When the last row is removed nothing has moved, and the range would run
        // backwards.
        if (removed < last)
            emit dataChanged(index(removed - 1, 0), index(last - 2, ColumnCount - 1));
        beginRemoveRows({}, last - 1, last - 1);
        rows_.removeLast();
        counted_.removeLast();
        endRemoveRows();
    }
}

int WatchList::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent gives 0. At the top level the blank row
    // counts too, which makes this 1 for an empty list.
    return parent.isValid() ? 0 : int(rows_.size());
}

int WatchList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WatchList::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Watch& watch = rows_[index.row()];
    const Counted& counted = counted_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DescriptionColumn:
            return QString::fromUtf8(watch.Description);
        case SizeColumn:
            return ShownSizeText(watch.SizeText);
        case PathColumn:
            return QString::fromUtf8(watch.FolderPath);
        case ExtraColumn:
            return QString::fromUtf8(watch.Extra);
        }
        break;
    case Qt::ToolTipRole:
        // The folder itself is hidden; the description shows where it is.
        if (index.column() == DescriptionColumn && !watch.FolderPath.isEmpty())
            return QString::fromUtf8(watch.FolderPath);
        // No folder of that name can be there: the cell says "Not found!"
        // as specified, and its tooltip why.
        if (index.column() == SizeColumn && watch.SizeText == ProgramState::NotFoundText &&
            FileSystem::NameTooLong(watch.FolderPath))
            return SizeToolTip::NameTooLong();
        if (index.column() == SizeColumn)
            return SizeCellToolTip(counted);
        break;
    case Qt::AccessibleDescriptionRole:
        // A screen reader reads the exact bytes the cell shows; the size in
        // units is what the eye takes from the cell at a glance.
        if (index.column() == SizeColumn && counted.last)
            return SizeToolTip::Readable(counted.last->Total, QLocale());
        break;
    case ChangeRole:
        if (index.column() == SizeColumn) {
            const std::optional<ChangeMark> mark = Held(counted);
            return mark ? int(mark->Change > 0) - int(mark->Change < 0) : 0;
        }
        return 0;
    case PartialRole:
        return index.column() == SizeColumn && counted.last && counted.last->Partial();
    }
    return {};
}

QVariant WatchList::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check protects the array access below. Vertical headers get no text from the
    // model.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= ColumnCount)
        return {};
    return headerTexts_[section];
}

Qt::ItemFlags WatchList::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable, views offer no editing in place; the texts change through the
    // setters.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
