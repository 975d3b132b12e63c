// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MainWindowPort.h"
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "settings/SettingsFile.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

#include <QByteArrayList>
#include <QList>

// A main window without widgets, for testing the logic on its own. Its grid
// follows the client width as the real window's does (client width - 8).
class FakeWindow : public MainWindowPort
{
public:
    static constexpr int DesignClientWidth = 415;
    static constexpr int DesignClientHeight = 154;
    static constexpr int DesignColumnWidth = 140;

    int Top() const override { return top; }
    void setTop(int value) override { top = value; }
    int Left() const override { return left; }
    void setLeft(int value) override { left = value; }
    int ClientWidth() const override { return clientWidth; }
    void setClientWidth(int value) override { clientWidth = value; }
    int ClientHeight() const override { return clientHeight; }
    void setClientHeight(int value) override { clientHeight = value; }
    // At the design width this gives 415 - 8 = 407. It is computed on each call, so it follows
    // setClientWidth without a second field to update.
    int GridWidth() const override { return clientWidth - 8; }
    // `column` counts from 0 and must be below WatchList::ColumnCount; nothing here checks it.
    int ColumnWidth(int column) const override { return columns[column]; }
    void setColumnWidth(int column, int width) override { columns[column] = width; }
    WatchList& Watches() override { return watches; }
    const WatchList& Watches() const override { return watches; }
    WatchListUndo& Undo() override { return undo; }
    // Counts the call, then has a real SettingsFile save with this window as its source, so a test
    // can check both how often saving happened and what was written.
    void SaveSettings() override
    {
        ++saves;
        settingsFile.SaveSettings(*this);
    }
    void setRemoveEnabled(bool enabled) override { removeEnabled = enabled; }
    void setEditEnabled(bool enabled) override { editEnabled = enabled; }
    // Opens no dialog. It notes whether the timer ran at the moment of the call, which the caller
    // may change afterwards, and clears the pending row in the global State to -1.
    void EditWatchRow() override
    {
        ++edits;
        timerEnabledAtEdit = timer1.Enabled();
        State.PendingEditRow = -1;
    }

    // The watches as (path, description, extra) triples, for comparing.
    QList<QByteArrayList> WatchTriples() const
    {
        QList<QByteArrayList> triples;
        // Watch rows count from 1, so the last one is WatchCount() itself; with no watches the
        // loop does not run and the list is empty.
        for (int row = 1; row <= watches.WatchCount(); ++row) {
            const Watch& watch = watches.Row(row);
            triples.append({watch.FolderPath, watch.Description, watch.Extra});
        }
        return triples;
    }

    // The fields are public so that a test can set up a window and read the outcome without going
    // through the port.
    int top = 129;
    int left = 249;
    int clientWidth = DesignClientWidth;
    int clientHeight = DesignClientHeight;
    // One initialiser for each of four columns: were ColumnCount larger, the further widths would
    // start at 0.
    int columns[WatchList::ColumnCount] = {DesignColumnWidth, DesignColumnWidth, DesignColumnWidth,
                                           DesignColumnWidth};
    int saves = 0;
    int edits = 0;
    bool timerEnabledAtEdit = false;
    // Both flags start as true, so a test can tell that the logic has disabled an action.
    bool removeEnabled = true;
    bool editEnabled = true;
    Timer timer1{100};
    WatchList watches;
    WatchListUndo undo;
    SettingsFile settingsFile;
};
