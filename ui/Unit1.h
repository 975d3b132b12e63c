// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MainWindowPort.h"
#include "settings/SettingsFile.h"
#include "settings/WatchOptionsFile.h"

#include <chrono>
#include <memory>
#include <QByteArrayList>
#include <QMainWindow>
#include <QPoint>
#include <QSize>

class CountEngine;
class HistoryStore;
class HistoryWindow;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class Timer;
class WatchList;
class WatchListUndo;
class WatchOptionsDialog;

// The main window: the watch grid, the button row, the activity spinner, the
// menus and the timer that drives the count passes. Controls sit at fixed
// pixel positions; FormResize moves them as the window's size changes.
//
// Every command has one implementation, a button's click handler (or, for
// Preferences, About, Explore and Undo, a menu item's); menu items, shortcut
// keys and the grid's double-click call that handler directly, so they work
// even while its button is disabled. Any command may also run nested inside
// a count pass, which lets events run as it walks.
class TForm1 : public QMainWindow, public MainWindowPort
{
    Q_OBJECT

public:
    // Keeps its watches in `settings` ("Bytetall.ini" in the current folder
    // unless the command line names another), and the history beside it.
    explicit TForm1(QWidget* parent = nullptr, const SettingsFile& settings = SettingsFile());
    ~TForm1() override;

    void setVisible(bool visible) override;

    // Creation handler: runs once, after the window's global reference is
    // set. Reads the settings file, then finishes the grid and accepts drops.
    // An error from the settings file escapes and leaves the rest undone.
    void FormCreate();
    // Runs each time the window becomes active.
    void FormActivate();
    // Answers every request to close the window (close box, Alt+F4, the
    // session's log-off query, and the Close command's own request).
    void FormCloseQuery(bool& canClose);
    // Lays the controls out for the current client size.
    void FormResize();
    // Keeps the user from making the window smaller than 423 x 198, frame
    // included. Takes effect once the window system has framed the window;
    // before that the frame is unknown and the window has no minimum.
    void FormGetMinMaxInfo();
    // Folders dropped from the desktop's file manager, as local paths.
    void FormDropFiles(const QByteArrayList& paths);

    void cmdCloseClick();
    void cmdAddClick();
    void cmdRemoveClick();
    void cmdCountNowClick();
    void cmdEditClick();
    void SettingsClick();
    void About1Click();
    void Explore1Click();
    // Opens the History window on the selected row's watch.
    void History1Click();
    // Takes back the newest removal or edit of a watch.
    void Undo1Click();
    // Opens the Watch options dialog on the selected row's watch.
    void WatchOptions1Click();
    // Timer1's handler: the count pass.
    void Timer1Timer();

    // The grid's selected row (1 = first watch): the one row every command
    // acts on. The highlight and the focus frame are always on it.
    int SelectedRow() const;

    // The history of the totals: kept only while its file is there.
    HistoryStore& History() { return *history_; }
    // The History window, once it has been opened.
    HistoryWindow* HistoryWindow1() const { return historyWindow_; }

    // The options of the watch of folder `folderPath` (its path as the
    // watch list holds it), as the options file beside the settings file
    // keeps them: what a count of that folder leaves out.
    const WatchOptions& OptionsOf(const QByteArray& folderPath) const;
    const WatchOptionsFile& OptionsFile() const { return optionsFile_; }
    // The Watch options dialog, once it has been opened.
    WatchOptionsDialog* WatchOptionsDialog1() const { return optionsDialog_; }
    // The options of a watch have changed and are saved: the next pass comes
    // at once, and walks in full the watch whose patterns changed.
    void WatchOptionsChanged();

    // At the end of the program, once the event loop is over: asks the
    // change tracker and the history writer to end, and waits for them at
    // most `bound` in all. False when one is still at work; the process
    // then ends without taking them down.
    bool EndBackgroundWork(std::chrono::milliseconds bound);

    // What counts the watches: the enumeration, the pump that keeps the
    // window alive during a count, the change tracker and the passes.
    CountEngine& Engine() { return *engine_; }

    // MainWindowPort
    int Top() const override;
    void setTop(int top) override;
    int Left() const override;
    void setLeft(int left) override;
    int ClientWidth() const override;
    void setClientWidth(int width) override;
    int ClientHeight() const override;
    void setClientHeight(int height) override;
    int GridWidth() const override;
    // The description column's width is the one it has without the vertical
    // scroll bar: while the bar shows, the column gives up the bar's width on
    // screen, but what is read here (and stored) stays the same.
    int ColumnWidth(int column) const override;
    void setColumnWidth(int column, int width) override;
    WatchList& Watches() override { return *Watches_; }
    const WatchList& Watches() const override { return *Watches_; }
    WatchListUndo& Undo() override { return *undo_; }
    void SaveSettings() override;
    void setRemoveEnabled(bool enabled) override;
    void setEditEnabled(bool enabled) override;
    void EditWatchRow() override;

    // Controls, in the order the window creates them.
    QLabel* lblActiveSignal = nullptr;
    QWidget* Shape1;
    QWidget* Shape2;
    QPushButton* cmdClose;
    QPushButton* cmdAdd;
    QTableView* StringGrid1;
    QPushButton* cmdRemove;
    QPushButton* cmdCountNow;
    QPushButton* cmdEdit;
    Timer* Timer1;

    // The main menu and the grid's pop-up menu.
    QMenu* File1;
    QAction* Addwatch1;
    QAction* Removewatch1;
    QAction* Exit1;
    QMenu* Edit1;
    QAction* Undo1;
    QAction* Settings;
    QAction* Watch1;
    QAction* History1;
    QAction* WatchOptions1;
    QMenu* Help1;
    QAction* About1;
    QAction* CountNowKey;
    QMenu* PopupMenu1;
    QAction* Explore1;
    QAction* Edit2;
    QAction* Remove1;
    QAction* History2;
    QAction* WatchOptions2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateMenus();
    void CreateControls();
    void ConnectCommands();
    void ConnectLayout();

    // The grid's row tracking: the row under the pointer, and the click
    // handler that brings the selection back to it.
    void StringGrid1MouseMove(QObject* source, const QPoint& position);
    // The pointer has left the grid, or the window: it is over no cell.
    void StringGrid1MouseLeave();
    void StringGrid1Click();
    void StringGrid1DblClick();
    void PopupMenu1Popup();
    // Opens the pop-up menu over the selected row with its first item
    // active (Shift+F10, the Menu key).
    void PopupMenu1FromKeyboard();
    // Undo1 says what it takes back, and is disabled when there is nothing.
    void ShowUndoCaption();
    // The watch options commands are disabled while no watch is selected.
    void ShowWatchOptionsEnabled();
    // The spinner's character, or a blank once the count has ended.
    void ShowSpinner(const QString& caption);
    // Makes `row` the selected row: the current cell and the highlight move
    // together, the current column staying.
    void SelectRow(int row);
    // Puts the highlight back on the current cell's row, and on it alone,
    // whenever the view has moved one without the other.
    void KeepHighlightOnSelectedRow();

    int MenuHeight() const;
    // The window's outer position, or where the window system keeps that to
    // itself (Wayland), the one last set, so that a position read from the
    // settings file is written back as it was. At a fractional device pixel
    // ratio the window system holds the window to whole device pixels, and a
    // place or size read back may be a pixel off the one set: the one set
    // is kept then.
    QPoint Position() const;
    void setPosition(QPoint position);
    QSize LargestClientSize() const;
    // `set` where `actual` is only `set` rounded to device pixels.
    int KeptIfRounded(int actual, int set) const;
    // Moves the window onto the primary screen, keeping its size, when no
    // part of its title bar would be on any screen (a monitor that is gone).
    void KeepTitleBarOnScreen();
    // Shows the description column at its width less the vertical scroll
    // bar's while the bar is shown, so that the size column stays whole.
    void ApplyDescriptionWidth();
    int VerticalScrollBarWidth() const;
    // Runs FormResize when the client size differs from the one last laid
    // out: a hidden window gets no resize event until it is shown, and the
    // one it gets then must not undo a column width read from the file.
    void LayOutIfResized();
    // Asks for the window to close once the current close query is over:
    // a close requested from inside the close query itself would be ignored.
    void RequestCloseLater();

    WatchList* Watches_;
    WatchListUndo* undo_;
    SettingsFile settingsFile_;
    WatchOptionsFile optionsFile_;
    WatchOptionsDialog* optionsDialog_ = nullptr;
    // Outlives the engine, which hands it every pass's counts.
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<CountEngine> engine_;
    HistoryWindow* historyWindow_ = nullptr;
    QSize laidOutSize_;
    // The client size as ClientWidth and ClientHeight read it at that layout.
    QSize keptLaidOutSize_;
    // The client size last set, the design's until the settings file's.
    QSize keptClientSize_;
    // Whether the window system has framed the window, so that its frame
    // margins are real and not a guess.
    bool frameKnown_ = false;
    bool watchingExposure_ = false;
    bool placed_ = false;
    // Whether the window system lets the window be placed and tells where it is.
    const bool positionKnown_;
    // The position last set.
    QPoint keptPosition_;
    int descriptionWidth_;
    bool applyingDescriptionWidth_ = false;
    bool spinnerTurning_ = false;
};

extern TForm1* Form1;
