// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class WatchList;
class WatchListUndo;

// What the program's logic needs of the main window, so that the watch list,
// the settings file and the count pass need no widget themselves. The main
// window implements it; tests of the logic may use a small one of their own.
class MainWindowPort
{
public:
    virtual ~MainWindowPort() = default;

    // Outer position of the window and size of its client area (the area
    // under the menu bar), in pixels, as the settings file stores them.
    virtual int Top() const = 0;
    virtual void setTop(int top) = 0;
    virtual int Left() const = 0;
    virtual void setLeft(int left) = 0;
    virtual int ClientWidth() const = 0;
    virtual void setClientWidth(int width) = 0;
    virtual int ClientHeight() const = 0;
    virtual void setClientHeight(int height) = 0;

    // The watch grid: its width, and the widths of its columns.
    virtual int GridWidth() const = 0;
    virtual int ColumnWidth(int column) const = 0;
    virtual void setColumnWidth(int column, int width) = 0;

    virtual WatchList& Watches() = 0;
    virtual const WatchList& Watches() const = 0;
    // The removals and edits of the watches that the user can take back.
    virtual WatchListUndo& Undo() = 0;

    // Rewrites the settings file from the current state; throws FileError.
    virtual void SaveSettings() = 0;

    // The Remove and Edit buttons, each disabled while its request waits.
    virtual void setRemoveEnabled(bool enabled) = 0;
    virtual void setEditEnabled(bool enabled) = 0;

    // Edits the grid's selected watch in the Edit watch dialog; the count
    // pass calls it when an edit waited for the pass to end.
    virtual void EditWatchRow() = 0;
};
