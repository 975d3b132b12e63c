// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MainWindowPort.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

// The main window as --count needs it: somewhere for the settings reader to
// put the watches and the window's measures, with no widget behind it. It
// never writes the settings file: a headless count leaves the list as it is.
class HeadlessWindow : public MainWindowPort
{
public:
    int Top() const override { return top_; }
    void setTop(int top) override { top_ = top; }
    int Left() const override { return left_; }
    void setLeft(int left) override { left_ = left; }
    int ClientWidth() const override { return clientWidth_; }
    void setClientWidth(int width) override { clientWidth_ = width; }
    int ClientHeight() const override { return clientHeight_; }
    void setClientHeight(int height) override { clientHeight_ = height; }
    int GridWidth() const override { return clientWidth_; }
    int ColumnWidth(int column) const override { return columnWidths_[column]; }
    void setColumnWidth(int column, int width) override { columnWidths_[column] = width; }
    WatchList& Watches() override { return watches_; }
    const WatchList& Watches() const override { return watches_; }
    WatchListUndo& Undo() override { return undo_; }
    void SaveSettings() override;
    void setRemoveEnabled(bool) override {}
    void setEditEnabled(bool) override {}
    void EditWatchRow() override {}

private:
    int top_ = 0;
    int left_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int columnWidths_[WatchList::ColumnCount] = {};
    WatchList watches_;
    WatchListUndo undo_;
};
