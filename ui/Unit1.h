#pragma once

#include "app/MainWindowPort.h"
#include "platform/MessagePump.h"
#include "settings/SettingsFile.h"

#include <memory>
#include <QMainWindow>
#include <QSize>

class FolderEnumerator;
class FolderScan;
class QLabel;
class QPushButton;
class QTableView;
class Scheduler;
class Timer;
class WatchList;

// The main window: the watch grid, the button row, the activity spinner and
// the timer that drives the count passes. Controls are placed at fixed
// pixel positions; FormResize moves them as the window's size changes.
class TForm1 : public QMainWindow, public MainWindowPort
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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

    void cmdCloseClick();
    void cmdCountNowClick();
    // Timer1's handler: the count pass.
    void Timer1Timer();

    // The pump that keeps the window alive during a count.
    MessagePump& Pump() { return pump_; }

    // The grid's selected row (1 = first watch).
    int SelectedRow() const;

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
    int ColumnWidth(int column) const override;
    void setColumnWidth(int column, int width) override;
    WatchList& Watches() override { return *Watches_; }
    const WatchList& Watches() const override { return *Watches_; }
    void SaveSettings() override;
    void setRemoveEnabled(bool enabled) override;
    void EditWatchRow() override;

    // Controls, in the order the window creates them.
    QLabel* lblActiveSignal;
    QWidget* Shape1;
    QWidget* Shape2;
    QPushButton* cmdClose;
    QPushButton* cmdAdd;
    QTableView* StringGrid1;
    QPushButton* cmdRemove;
    QPushButton* cmdCountNow;
    QPushButton* cmdEdit;
    Timer* Timer1;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    int MenuHeight() const;
    QSize LargestClientSize() const;
    // Runs FormResize when the client size differs from the one last laid
    // out: a hidden window gets no resize event until it is shown, and the
    // one it gets then must not undo a column width read from the file.
    void LayOutIfResized();
    // Asks for the window to close once the current close query is over:
    // a close requested from inside the close query itself would be ignored.
    void RequestCloseLater();

    WatchList* Watches_;
    SettingsFile settingsFile_;
    std::unique_ptr<FolderEnumerator> enumerator_;
    MessagePump pump_;
    std::unique_ptr<FolderScan> scan_;
    std::unique_ptr<Scheduler> scheduler_;
    QSize laidOutSize_;
};

extern TForm1* Form1;
