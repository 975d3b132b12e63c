// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "watchlist/Watch.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class WatchList;

// The last few removals and edits of the watch list, so that the user can
// take them back one at a time, the newest first. It keeps steps only; when
// to save and when to count belong to the command that takes one back.
//
// Steps name rows by number. That stays true while they wait: the only
// changes that move rows are removals, which are steps themselves and are
// taken back before any older step, and additions, which append.
class WatchListUndo : public QObject
{
    Q_OBJECT

public:
    // How many steps are kept; the oldest goes when one more comes.
    static constexpr int Depth = 10;

    enum class Kind
    {
        Remove,
        Edit
    };

    struct Step
    {
        Kind kind;
        // Grid row (1 = first watch) the watch was removed from, or that was edited.
        int row;
        // The watch as it was before the change.
        Watch before;
        // How the watch is called now: the removed watch's name, the edited one's after the edit.
        QByteArray name;
    };

    explicit WatchListUndo(QObject* parent = nullptr);

    // Removes the watch in row `row` of `watches` (from 1 to WatchCount()),
    // keeping it to be restored.
    void RemoveWatchRow(WatchList& watches, int row);
    // Row `row` of `watches` has been edited, and held `before` until then.
    // An edit that changed neither the folder nor the description is no step.
    void Edited(const WatchList& watches, int row, const Watch& before);

    bool CanUndo() const { return !steps_.isEmpty(); }
    int StepCount() const { return int(steps_.size()); }
    // The step Undo takes back next; only while CanUndo().
    const Step& Next() const { return steps_.last(); }

    // Takes the newest step back and gives the row that holds its watch
    // again, or 0 when there was none. A removed watch goes back to its row,
    // or after the last watch when the list has grown shorter than that,
    // and starts as an added watch does (not counted, or not found); an
    // edited one gets its folder and description back, and a folder other
    // than the one it had is not counted yet.
    int Undo(WatchList& watches);

signals:
    // A step was kept or taken back.
    void changed();
    // A step was taken back: grid row `row` holds its watch again.
    void restored(int row);

private:
    void Keep(Step step);

    QList<Step> steps_;
};
