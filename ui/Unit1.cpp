// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit1.h"

#include "core/ProgramState.h"
#include "counting/CountEngine.h"
#include "counting/PauseProtocol.h"
#include "history/HistoryStore.h"
#include "platform/FileSystem.h"
#include "platform/Timer.h"
#include "shell/FileManager.h"
#include "shell/FolderDrop.h"
#include "shell/WindowPositions.h"
#include "ui/CellToolTip.h"
#include "ui/Contrast.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/FontScale.h"
#include "ui/HistoryWindow.h"
#include "ui/ProgramIcon.h"
#include "ui/SizeColumnDelegate.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "ui/WatchOptionsDialog.h"
#include "watchlist/WatchList.h"
#include "watchlist/WatchListUndo.h"

#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QWindow>

TForm1* Form1 = nullptr;

namespace {

constexpr quint32 DesignTimerIntervalMs = 100;
constexpr int DesignColumnWidth = 140;
constexpr int DesignRowHeight = 18;
// The client area of the window at its design size (outer 423 x 200).
constexpr QSize DesignClientSize(415, 154);
constexpr QPoint DesignPosition(249, 129);

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry,
                        Qt::Edge kept = Qt::LeftEdge)
{
    QPushButton* button = Controls::Button(parent, name, caption, geometry, kept);
    // Enter presses the button that has the focus.
    button->setAutoDefault(true);
    return button;
}

// The spinner's box: the design's black on silver where the window is light;
// on a dark one silver would glare, and the box is the palette's own field.
void ColourSpinner(QLabel* spinner, const QPalette& around)
{
    const bool light = Contrast::Luminance(around.color(QPalette::Window)) >=
                       Contrast::Luminance(around.color(QPalette::WindowText));
    QPalette colours = around;
    colours.setColor(QPalette::Window,
                     light ? QColor(192, 192, 192) : around.color(QPalette::Base));
    colours.setColor(QPalette::WindowText,
                     light ? QColor(Qt::black) : around.color(QPalette::Text));
    spinner->setPalette(colours);
}

QWidget* MakeShape(QWidget* parent, const char* name, QRect geometry)
{
    // A spacer: only its height matters, as one of the layout's constants.
    auto* shape = new QWidget(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setGeometry(FontScale::Application()(geometry));
    return shape;
}

QAction* MakeAction(QMenu* menu, const char* name, const QString& caption,
                    const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

} // namespace

// Building the window ----------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent, const SettingsFile& settings)
    : QMainWindow(parent), settingsFile_(settings),
      optionsFile_(WatchOptionsFile::PathBeside(settings.FileName())),
      positionKnown_(WindowPositions::Known()), keptPosition_(DesignPosition),
      descriptionWidth_(FontScale::Application()(DesignColumnWidth))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(ProgramState::Title));
    setWindowIcon(ProgramIcon::Icon());
    CreateMenus();
    CreateControls();
    Timer1 = new Timer(DesignTimerIntervalMs, this);
    Watches_ = new WatchList(this);
    undo_ = new WatchListUndo(this);
    StringGrid1->setModel(Watches_);
    StringGrid1->setItemDelegateForColumn(WatchList::SizeColumn,
                                          new SizeColumnDelegate(StringGrid1));
    new CellToolTip(StringGrid1, WatchList::PathColumn);
    StringGrid1->setCurrentIndex(Watches_->index(0, 0));
    // Opening creates nothing: without the file no history is kept.
    history_ = std::make_unique<HistoryStore>(HistoryStore::PathBeside(settingsFile_.FileName()));
    engine_ = std::make_unique<CountEngine>(
        *Timer1, *this, [this](const QString& caption) { ShowSpinner(caption); },
        [store = history_.get()](const QList<WatchCount>& counts) { store->Record(counts); });
    engine_->Schedule().setExclusionsOf(
        [this](const QByteArray& folderPath) { return OptionsOf(folderPath).Exclusions(); });

    // No minimum yet: the frame is not known until the window is shown.
    move(DesignPosition);
    const QSize designClient = FontScale::Application()(DesignClientSize);
    resize(designClient.width(), designClient.height() + MenuHeight());
    keptClientSize_ = designClient;
    ConnectLayout();
    LayOutIfResized();
    ConnectCommands();
}

// Out of line: the members held by unique_ptr are complete only here.
TForm1::~TForm1()
{
    // The window reads the store, which goes before the window's children.
    delete historyWindow_;
    if (Form1 == this)
        Form1 = nullptr;
}

bool TForm1::EndBackgroundWork(std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    const auto left = [deadline] {
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    // Both hear of it first, so that they end side by side.
    engine_->RequestStop();
    bool ended = history_->Stop(left());
    return engine_->Stop(left()) && ended;
}

void TForm1::CreateMenus()
{
    File1 = menuBar()->addMenu(tr("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Addwatch1 = MakeAction(File1, "Addwatch1", tr("&Add watch"), Qt::Key_Insert);
    Removewatch1 = MakeAction(File1, "Removewatch1", tr("&Remove watch"), Qt::Key_Delete);
    // Ctrl+Q quits as the Close button does, through the same close query.
    Exit1 = MakeAction(File1, "Exit1", tr("E&xit"), Qt::CTRL | Qt::Key_Q);
    Edit1 = menuBar()->addMenu(tr("&Edit", "menu"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Undo1 = MakeAction(Edit1, "Undo1", tr("&Undo"), Qt::CTRL | Qt::Key_Z);
    Undo1->setEnabled(false);
    Edit1->addSeparator();
    Settings = MakeAction(Edit1, "Settings", tr("&Preferences"), Qt::CTRL | Qt::Key_P);
    Watch1 = MakeAction(Edit1, "Watch1", tr("&Watch"), Qt::CTRL | Qt::Key_W);
    History1 = MakeAction(Edit1, "History1", tr("&History"));
    WatchOptions1 = MakeAction(Edit1, "WatchOptions1", tr("Watch &options..."));
    Help1 = menuBar()->addMenu(tr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = MakeAction(Help1, "About1", tr("&About"), Qt::Key_F1);

    // F5 counts now, as in file managers; it has no menu item to sit on.
    CountNowKey = new QAction(this);
    CountNowKey->setObjectName(QStringLiteral("CountNowKey"));
    CountNowKey->setShortcut(Qt::Key_F5);
    addAction(CountNowKey);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Explore1 = MakeAction(PopupMenu1, "Explore1", tr("Explore"));
    Edit2 = MakeAction(PopupMenu1, "Edit2", tr("Edit"));
    Remove1 = MakeAction(PopupMenu1, "Remove1", tr("Remove"));
    History2 = MakeAction(PopupMenu1, "History2", tr("History"));
    WatchOptions2 = MakeAction(PopupMenu1, "WatchOptions2", tr("Watch &options..."));

    // A menu is announced by its own name when it opens: the menu bar's
    // title without its mnemonic, and for the pop-up, what it acts on.
    for (QMenu* menu : {File1, Edit1, Help1})
        menu->setAccessibleName(menu->menuAction()->iconText());
    PopupMenu1->setAccessibleName(tr("Watch"));
}

void TForm1::CreateControls()
{
    const FontScale scale = FontScale::Application();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    lblActiveSignal = new QLabel(client);
    lblActiveSignal->setObjectName(QStringLiteral("lblActiveSignal"));
    lblActiveSignal->setGeometry(scale(QRect(312, 120, 32, 25)));
    lblActiveSignal->setAlignment(Qt::AlignCenter);
    lblActiveSignal->setAutoFillBackground(true);
    ColourSpinner(lblActiveSignal, palette());
    QFont spinnerFont = lblActiveSignal->font();
    spinnerFont.setPixelSize(scale(16));
    lblActiveSignal->setFont(spinnerFont);
    // Read out, the character alone says nothing: it says whether a count runs.
    lblActiveSignal->setAccessibleName(tr("Idle"));

    Shape1 = MakeShape(client, "Shape1", QRect(352, 96, 1, 49));
    Shape2 = MakeShape(client, "Shape2", QRect(353, 120, 1, 32));
    cmdClose = MakeButton(client, "cmdClose", tr("&Close"), QRect(344, 120, 66, 25));
    cmdAdd = MakeButton(client, "cmdAdd", tr("&Add"), QRect(4, 120, 66, 25));

    StringGrid1 = new QTableView(client);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(tr("Watched folders"));
    StringGrid1->setGeometry(scale(QRect(4, 0, 405, 113)));
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setShowGrid(false);
    // Without a frame the two visible columns fill the grid exactly when the
    // settings file sets them (column 1 = grid width - column 0), with no
    // scroll bar for a few pixels of border.
    StringGrid1->setFrameShape(QFrame::NoFrame);
    StringGrid1->setWordWrap(false);
    StringGrid1->setTabKeyNavigation(false);
    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(scale(DesignRowHeight));
    StringGrid1->horizontalHeader()->setDefaultSectionSize(scale(DesignColumnWidth));
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setStretchLastSection(false);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->horizontalHeader()->setSectionsClickable(false);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The row under the pointer is tracked, and a double-click anywhere in
    // the grid, header and empty area included, runs Edit.
    StringGrid1->viewport()->setMouseTracking(true);
    StringGrid1->horizontalHeader()->setMouseTracking(true);
    StringGrid1->viewport()->installEventFilter(this);
    StringGrid1->horizontalHeader()->installEventFilter(this);

    cmdRemove = MakeButton(client, "cmdRemove", tr("&Remove"), QRect(149, 120, 65, 25));
    // The spinner follows it closely at the smallest width: a longer caption
    // takes the wide gap left of it instead.
    cmdCountNow =
        MakeButton(client, "cmdCountNow", tr("C&ount now"), QRect(238, 120, 65, 25), Qt::RightEdge);
    cmdEdit = MakeButton(client, "cmdEdit", tr("&Edit", "button"), QRect(77, 120, 65, 25));
    // A menu title's Alt key opens its menu: a button claiming the same key
    // would make it ambiguous, which only moves the focus to the button.
    for (QPushButton* button : {cmdClose, cmdAdd, cmdRemove, cmdCountNow, cmdEdit})
        for (const QAction* menu : menuBar()->actions())
            if (!button->shortcut().isEmpty() &&
                QKeySequence::mnemonic(menu->text()) == button->shortcut())
                button->setShortcut({});

    setTabOrder(cmdClose, cmdAdd);
    setTabOrder(cmdAdd, StringGrid1);
    setTabOrder(StringGrid1, cmdRemove);
    setTabOrder(cmdRemove, cmdCountNow);
    setTabOrder(cmdCountNow, cmdEdit);
    cmdClose->setFocus();
}

void TForm1::ConnectCommands()
{
    const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, ErrorBox::Guarded([this, handler] { (this->*handler)(); }));
    };
    on(Timer1, &Timer::OnTimer, &TForm1::Timer1Timer);
    on(cmdClose, &QPushButton::clicked, &TForm1::cmdCloseClick);
    on(cmdAdd, &QPushButton::clicked, &TForm1::cmdAddClick);
    on(cmdRemove, &QPushButton::clicked, &TForm1::cmdRemoveClick);
    on(cmdCountNow, &QPushButton::clicked, &TForm1::cmdCountNowClick);
    on(cmdEdit, &QPushButton::clicked, &TForm1::cmdEditClick);
    // The menu items call the commands themselves, not the buttons, so they
    // work while a button is disabled.
    on(Addwatch1, &QAction::triggered, &TForm1::cmdAddClick);
    on(Removewatch1, &QAction::triggered, &TForm1::cmdRemoveClick);
    on(Exit1, &QAction::triggered, &TForm1::cmdCloseClick);
    on(CountNowKey, &QAction::triggered, &TForm1::cmdCountNowClick);
    on(Settings, &QAction::triggered, &TForm1::SettingsClick);
    on(Watch1, &QAction::triggered, &TForm1::cmdEditClick);
    on(About1, &QAction::triggered, &TForm1::About1Click);
    on(Explore1, &QAction::triggered, &TForm1::Explore1Click);
    on(Edit2, &QAction::triggered, &TForm1::cmdEditClick);
    on(Remove1, &QAction::triggered, &TForm1::cmdRemoveClick);
    on(History1, &QAction::triggered, &TForm1::History1Click);
    on(History2, &QAction::triggered, &TForm1::History1Click);
    on(Undo1, &QAction::triggered, &TForm1::Undo1Click);
    on(WatchOptions1, &QAction::triggered, &TForm1::WatchOptions1Click);
    on(WatchOptions2, &QAction::triggered, &TForm1::WatchOptions1Click);
    on(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged,
       &TForm1::ShowWatchOptionsEnabled);
    // An empty list keeps a blank row, which a first watch fills and the
    // removal of the last one blanks again.
    connect(Watches_, &WatchList::watchAdded, this, &TForm1::ShowWatchOptionsEnabled);
    connect(Watches_, &QAbstractItemModel::dataChanged, this, &TForm1::ShowWatchOptionsEnabled);
    connect(Watches_, &QAbstractItemModel::rowsRemoved, this, &TForm1::ShowWatchOptionsEnabled,
            Qt::QueuedConnection);
    connect(undo_, &WatchListUndo::changed, this, &TForm1::ShowUndoCaption);
    connect(undo_, &WatchListUndo::restored, this, &TForm1::SelectRow);
    on(PopupMenu1, &QMenu::aboutToShow, &TForm1::PopupMenu1Popup);
    on(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged,
       &TForm1::StringGrid1Click);
    on(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged,
       &TForm1::KeepHighlightOnSelectedRow);
    on(StringGrid1->selectionModel(), &QItemSelectionModel::selectionChanged,
       &TForm1::KeepHighlightOnSelectedRow);

    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) {
                PopupMenu1->popup(StringGrid1->viewport()->mapToGlobal(position));
            });
    // Shift+F10 and the Menu key open the pop-up menu over the selected row,
    // not at the pointer.
    StringGrid1->installEventFilter(this);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), StringGrid1, nullptr, nullptr,
                          Qt::WidgetShortcut),
            &QShortcut::activated, this, &TForm1::PopupMenu1FromKeyboard);
    // A removal never leaves the grid without a selected row.
    connect(Watches_, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (!StringGrid1->currentIndex().isValid())
            SelectRow(Watches_->RowCount() - 1);
    });
    // Esc anywhere in the window presses Close, the cancel button.
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, cmdClose,
            &QPushButton::click);
    // A log-off or shutdown asks the program through the close query.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        bool canClose = true;
        ErrorBox::Guard([&] { FormCloseQuery(canClose); });
    });
}

void TForm1::ConnectLayout()
{
    StringGrid1->verticalScrollBar()->installEventFilter(this);
    connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                // The user dragged the column's border.
                if (column == WatchList::DescriptionColumn && !applyingDescriptionWidth_)
                    descriptionWidth_ = width + VerticalScrollBarWidth();
            });
}

// The window's events and its commands -----------------------------------------------------------

void TForm1::FormCreate()
{
    setWindowTitle(windowTitle() + QString::fromLatin1(ProgramState::VersionText));
    settingsFile_.LoadSettings(*this);
    optionsFile_.Load();
    ShowWatchOptionsEnabled();
    Watches_->setHeaderText(WatchList::DescriptionColumn, tr("Dir"));
    Watches_->setHeaderText(WatchList::SizeColumn, tr("Size"));
    StringGrid1->setColumnHidden(WatchList::PathColumn, true);
    StringGrid1->setColumnHidden(WatchList::ExtraColumn, true);
    setAcceptDrops(true);
    // A link whose file is missing reads as no file, and the first save
    // makes that file: the user is told where the list will go.
    const QString target = settingsFile_.MissingTarget();
    if (!target.isEmpty())
        ErrorBox::ShowWarning(tr("%1 is a link to %2, which is missing. The list starts as a new "
                                 "one and is saved to %2.")
                                  .arg(QDir::toNativeSeparators(settingsFile_.FileName()),
                                       QDir::toNativeSeparators(target)));
    // Nothing is saved over a file that does not read: the user is told why.
    if (!optionsFile_.CanSave())
        ErrorBox::ShowWarning(tr("The watches' options are not used, nor saved over, until "
                                 "their file reads: %1")
                                  .arg(ErrorBox::ErrorText(optionsFile_.Problem())));
}

void TForm1::FormActivate()
{
    // Only after a failed save at shutdown does the window stay up with
    // Closing set; the focus then goes back to Add.
    if (State.Closing)
        cmdAdd->setFocus();
}

void TForm1::FormCloseQuery(bool& canClose)
{
    canClose = State.Closing;
    if (State.Closing)
        return;
    State.Closing = true;
    SaveSettings();
    RequestCloseLater();
}

void TForm1::cmdCloseClick()
{
    State.Closing = true;
    SaveSettings();
    close();
}

void TForm1::cmdAddClick()
{
    PauseProtocol pause(*Timer1);
    frmAddFiles->Tag = 0;
    frmAddFiles->exec();
    if (frmAddFiles->Tag == 1) {
        for (int row = 1; row <= frmAddFiles->PendingRowCount(); ++row)
            Watches_->AddWatchRow(frmAddFiles->PendingPath(row),
                                  frmAddFiles->PendingDescription(row),
                                  frmAddFiles->PendingExtra(row));
        // The rows are watches now, whether the save below succeeds or not:
        // left pending, the next Ok would add them a second time.
        frmAddFiles->EmptyPendingList();
        SaveSettings();
    }
    pause.Resume(true);
}

void TForm1::cmdRemoveClick()
{
    engine_->Schedule().RequestRemove(SelectedRow());
}

void TForm1::cmdCountNowClick()
{
    engine_->Schedule().CountNow();
}

void TForm1::cmdEditClick()
{
    engine_->Schedule().RequestEdit(SelectedRow());
}

void TForm1::SettingsClick()
{
    PauseProtocol pause(*Timer1);
    frmSettings->Tag = 0;
    frmSettings->ShowInterval(State.CountInterval);
    frmSettings->exec();
    if (frmSettings->Tag == 1) {
        State.CountInterval = frmSettings->Interval();
        SaveSettings();
    }
    pause.Resume();
}

void TForm1::About1Click()
{
    PauseProtocol pause(*Timer1);
    AboutBox->exec();
    pause.Resume();
}

void TForm1::Explore1Click()
{
    const int row = SelectedRow();
    if (row >= 1 && row < Watches_->RowCount())
        FileManager::Explore(Watches_->Row(row).FolderPath);
}

void TForm1::History1Click()
{
    if (!historyWindow_) {
        historyWindow_ = new HistoryWindow(*history_, *Watches_, this);
        historyWindow_->setBeforeKeeping([this] { settingsFile_.PrepareFolder(); });
    }
    const int row = SelectedRow();
    historyWindow_->ShowWatch(
        row >= 1 && row <= Watches_->WatchCount() ? Watches_->Row(row).FolderPath : QByteArray());
}

void TForm1::Undo1Click()
{
    engine_->Schedule().RequestUndo();
}

void TForm1::WatchOptions1Click()
{
    const int row = SelectedRow();
    if (row < 1 || row > Watches_->WatchCount())
        return;
    PauseProtocol pause(*Timer1);
    // Read again: a file mended since, or changed by hand, is what is shown.
    optionsFile_.Load();
    const QByteArray path = Watches_->Row(row).FolderPath;
    const WatchOptions before = optionsFile_.Of(path);
    if (!optionsDialog_)
        optionsDialog_ = new WatchOptionsDialog(this);
    optionsDialog_->ShowWatch(path, optionsFile_.Of(path), optionsFile_.Problem(),
                              [this, path](const WatchOptions& options) {
                                  settingsFile_.PrepareFolder();
                                  optionsFile_.Save(path, options);
                              });
    optionsDialog_->exec();
    // An Ok that changed nothing asks for no count.
    const bool changed = optionsDialog_->Tag == 1 && !(optionsFile_.Of(path) == before);
    pause.Resume();
    if (changed)
        WatchOptionsChanged();
}

const WatchOptions& TForm1::OptionsOf(const QByteArray& folderPath) const
{
    return optionsFile_.Of(folderPath);
}

void TForm1::WatchOptionsChanged()
{
    // The counter walks a watch whose patterns are not those its tracked
    // tree was built with; the other watches are answered as usual.
    engine_->Schedule().BringPassForward();
}

void TForm1::ShowWatchOptionsEnabled()
{
    const int row = SelectedRow();
    const bool onWatch = row >= 1 && row <= Watches_->WatchCount();
    WatchOptions1->setEnabled(onWatch);
    WatchOptions2->setEnabled(onWatch);
}

void TForm1::ShowUndoCaption()
{
    Undo1->setEnabled(undo_->CanUndo());
    if (!undo_->CanUndo()) {
        Undo1->setText(tr("&Undo"));
        return;
    }
    const WatchListUndo::Step& step = undo_->Next();
    // An ampersand in the name is the name's own, not a mnemonic.
    const QString name = QString::fromUtf8(step.name).replace(u'&', QStringLiteral("&&"));
    Undo1->setText(step.kind == WatchListUndo::Kind::Remove ? tr("&Undo remove of %1").arg(name)
                                                            : tr("&Undo edit of %1").arg(name));
}

void TForm1::Timer1Timer()
{
    engine_->Schedule().CountPass();
}

void TForm1::EditWatchRow()
{
    const bool wasEnabled = Timer1->Enabled();
    Timer1->setEnabled(false);
    // However the edit ends (an error in the save included), the request is
    // settled and the timer given back, so no pass repeats it.
    const auto settle = qScopeGuard([&] {
        Timer1->setEnabled(wasEnabled);
        State.PendingEditRow = -1;
        cmdEdit->setEnabled(true);
    });

    const int row = SelectedRow();
    // A removal that waited with this edit may have taken the last watch.
    if (row < 1 || row > Watches_->WatchCount())
        return;
    const Watch before = Watches_->Row(row);
    const QByteArray oldPath = before.FolderPath;
    const QByteArray oldDescription = before.Description;
    frmEditWatch->Tag = 0;
    if (FileSystem::DirectoryExists(oldPath)) {
        frmEditWatch->OpenFolder(oldPath);
        frmEditWatch->ShowNote({});
    } else {
        frmEditWatch->OpenFolder(FileSystem::RootFolder());
        frmEditWatch->ShowNote(
            tr("NOTE: Previously selected directory, \r\n'%1'\r\n was not found.")
                .arg(QString::fromUtf8(oldPath)));
    }
    const QString shownDescription = QString::fromUtf8(oldDescription);
    frmEditWatch->ShowDescription(shownDescription);
    frmEditWatch->exec();
    if (frmEditWatch->Tag == 1) {
        const QByteArray newPath = frmEditWatch->ChosenPath();
        // An untouched description keeps its bytes, UTF-8 or not.
        const QString text = frmEditWatch->Description();
        Watches_->setDescription(row, text == shownDescription ? oldDescription : text.toUtf8());
        Watches_->setFolderPath(row, newPath);
        // Before the save: a failed save must not leave the new folder
        // showing the old one's total.
        if (newPath != oldPath)
            Watches_->setSizeText(row, ProgramState::NotCountedText);
        undo_->Edited(*Watches_, row, before);
        SaveSettings();
    }
    if (wasEnabled)
        Timer1->setInterval(ProgramState::PromptPassMs);
}

void TForm1::FormDropFiles(const QByteArrayList& paths)
{
    FolderDrop::FormDropFiles(paths, *this);
}

void TForm1::RequestCloseLater()
{
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

// Layout: the controls, the minimum size, the description column ---------------------------------

void TForm1::FormResize()
{
    const int width = ClientWidth();
    const int height = ClientHeight();
    const int margin = StringGrid1->x();

    StringGrid1->resize(width - 2 * margin, height - Shape1->height());
    setColumnWidth(WatchList::DescriptionColumn,
                   StringGrid1->width() - ColumnWidth(WatchList::SizeColumn) - 4);

    cmdClose->move(width - 2 * margin - cmdClose->width(), height - Shape2->height());
    for (QPushButton* button : {cmdAdd, cmdRemove, cmdCountNow, cmdEdit})
        button->move(button->x(), cmdClose->y());
    lblActiveSignal->move(cmdClose->x() - lblActiveSignal->width(), cmdClose->y());
}

void TForm1::FormGetMinMaxInfo()
{
    // The limit is on the outer size; Qt's minimum is on the window without
    // its frame. Under X11 the frame is none at all until the window manager
    // has reparented the window, and a minimum taken from that would grow
    // the design or stored size for good, so it waits for the window's first
    // exposure, which comes after the framing.
    if (!frameKnown_)
        return;
    const QMargins frame = windowHandle()->frameMargins();
    const QSize minimum =
        FontScale::Application()(QSize(ProgramState::MinTrackWidth, ProgramState::MinTrackHeight));
    setMinimumSize(qMax(0, minimum.width() - frame.left() - frame.right()),
                   qMax(0, minimum.height() - frame.top() - frame.bottom()));
}

void TForm1::KeepTitleBarOnScreen()
{
    // The compositor places the window: there is no place of ours to mend.
    if (!positionKnown_)
        return;
    // The window system does not have the window yet, so its frame is not
    // known: the title bar is taken as the style's title bar height across
    // the window's width.
    const int titleHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QRect titleBar(pos(), QSize(width(), titleHeight));
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(titleBar))
            return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    // Centred, or at the top left when it is larger than the screen.
    const QRect area = primary->availableGeometry();
    move(area.left() + qMax(0, (area.width() - width()) / 2),
         area.top() + qMax(0, (area.height() - height()) / 2));
}

void TForm1::ApplyDescriptionWidth()
{
    const QScopedValueRollback applying(applyingDescriptionWidth_, true);
    StringGrid1->setColumnWidth(WatchList::DescriptionColumn,
                                qMax(0, descriptionWidth_ - VerticalScrollBarWidth()));
}

int TForm1::VerticalScrollBarWidth() const
{
    const QScrollBar* bar = StringGrid1->verticalScrollBar();
    return bar->isVisibleTo(StringGrid1) ? bar->sizeHint().width() : 0;
}

void TForm1::LayOutIfResized()
{
    const QSize client(width(), height() - MenuHeight());
    if (client == laidOutSize_)
        return;
    // A size the window system only rounded to its pixels lays the controls
    // out anew, but is no resize that may take the description column's width.
    const QSize kept(ClientWidth(), ClientHeight());
    const bool rounded = kept == keptLaidOutSize_;
    const int description = descriptionWidth_;
    laidOutSize_ = client;
    keptLaidOutSize_ = kept;
    FormResize();
    if (rounded)
        setColumnWidth(WatchList::DescriptionColumn, description);
}

int TForm1::KeptIfRounded(int actual, int set) const
{
    const qreal ratio = devicePixelRatioF();
    return ratio != std::floor(ratio) && qAbs(actual - set) <= 1 ? set : actual;
}

// The grid: selection, the row under the pointer, the pop-up menu --------------------------------

int TForm1::SelectedRow() const
{
    return StringGrid1->currentIndex().row() + 1;
}

void TForm1::SelectRow(int row)
{
    const int column = qMax(0, StringGrid1->currentIndex().column());
    StringGrid1->selectionModel()->setCurrentIndex(Watches_->index(row - 1, column),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
}

void TForm1::KeepHighlightOnSelectedRow()
{
    // The view moves the current cell and the highlight in separate steps:
    // after a key it tells of the new current cell, then highlights the
    // key's row once more, so a row the click handler selects in between
    // would keep the focus frame but lose the highlight.
    const QModelIndex current = StringGrid1->currentIndex();
    if (!current.isValid())
        return;
    QItemSelectionModel* selection = StringGrid1->selectionModel();
    const QModelIndexList highlighted = selection->selectedIndexes();
    const bool onCurrentRowAlone =
        selection->isRowSelected(current.row()) &&
        std::all_of(highlighted.begin(), highlighted.end(),
                    [&](const QModelIndex& index) { return index.row() == current.row(); });
    if (!onCurrentRowAlone)
        selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TForm1::StringGrid1MouseMove(QObject* source, const QPoint& position)
{
    if (source == StringGrid1->horizontalHeader()) {
        State.HotRow = StringGrid1->horizontalHeader()->logicalIndexAt(position) < 0 ? -1 : 0;
        return;
    }
    const int row = StringGrid1->rowAt(position.y());
    State.HotRow = row < 0 || StringGrid1->columnAt(position.x()) < 0 ? -1 : row + 1;
}

void TForm1::StringGrid1MouseLeave()
{
    State.HotRow = -1;
}

void TForm1::StringGrid1Click()
{
    if (State.HotRow > 0 && State.HotRow < Watches_->RowCount() && State.HotRow != SelectedRow())
        SelectRow(State.HotRow);
}

void TForm1::PopupMenu1Popup()
{
    StringGrid1Click();
}

void TForm1::PopupMenu1FromKeyboard()
{
    const QRect cell = StringGrid1->visualRect(StringGrid1->currentIndex());
    PopupMenu1->popup(
        StringGrid1->viewport()->mapToGlobal(cell.isValid() ? cell.center() : QPoint()));
    // As every menu opened by keys, it starts on its first item, so that
    // Return alone picks it.
    const QList<QAction*> items = PopupMenu1->actions();
    const auto first = std::find_if(items.begin(), items.end(), [](const QAction* item) {
        return item->isVisible() && item->isEnabled() && !item->isSeparator();
    });
    if (first != items.end())
        PopupMenu1->setActiveAction(*first);
}

void TForm1::ShowSpinner(const QString& caption)
{
    lblActiveSignal->setText(caption);
    // The scan shows a character for every step and a blank when it ends.
    const bool turning = !caption.isEmpty();
    if (turning != spinnerTurning_) {
        spinnerTurning_ = turning;
        lblActiveSignal->setAccessibleName(turning ? tr("Count running") : tr("Idle"));
    }
}

void TForm1::StringGrid1DblClick()
{
    cmdEditClick();
}

// Size, position, columns and buttons as the logic sees them -------------------------------------

int TForm1::MenuHeight() const
{
    const QWidget* menu = menuWidget();
    return menu && !menuBar()->isNativeMenuBar() ? menu->sizeHint().height() : 0;
}

QPoint TForm1::Position() const
{
    if (!positionKnown_)
        return keptPosition_;
    return {KeptIfRounded(pos().x(), keptPosition_.x()),
            KeptIfRounded(pos().y(), keptPosition_.y())};
}

void TForm1::setPosition(QPoint position)
{
    keptPosition_ = position;
    if (positionKnown_)
        move(position);
}

int TForm1::Top() const
{
    return Position().y();
}

void TForm1::setTop(int top)
{
    setPosition({Position().x(), top});
}

int TForm1::Left() const
{
    return Position().x();
}

void TForm1::setLeft(int left)
{
    setPosition({left, Position().y()});
}

int TForm1::ClientWidth() const
{
    return KeptIfRounded(width(), keptClientSize_.width());
}

void TForm1::setClientWidth(int width)
{
    keptClientSize_.setWidth(qMin(width, LargestClientSize().width()));
    resize(keptClientSize_.width(), height());
    LayOutIfResized();
}

int TForm1::ClientHeight() const
{
    return KeptIfRounded(height() - MenuHeight(), keptClientSize_.height());
}

void TForm1::setClientHeight(int height)
{
    keptClientSize_.setHeight(qMin(height, LargestClientSize().height()));
    resize(width(), keptClientSize_.height() + MenuHeight());
    LayOutIfResized();
}

QSize TForm1::LargestClientSize() const
{
    // A stored size larger than all the screens together (a damaged file)
    // would only ask the window system for an impossible window.
    const QSize desktop = screen()->availableVirtualSize();
    return {desktop.width(), desktop.height() - MenuHeight()};
}

int TForm1::GridWidth() const
{
    return StringGrid1->width();
}

int TForm1::ColumnWidth(int column) const
{
    if (column == WatchList::DescriptionColumn)
        return descriptionWidth_;
    return StringGrid1->columnWidth(column);
}

void TForm1::setColumnWidth(int column, int width)
{
    // A column without room is held at zero width.
    if (column == WatchList::DescriptionColumn) {
        descriptionWidth_ = qMax(0, width);
        ApplyDescriptionWidth();
        return;
    }
    StringGrid1->setColumnWidth(column, qMax(0, width));
}

void TForm1::SaveSettings()
{
    settingsFile_.SaveSettings(*this);
}

void TForm1::setRemoveEnabled(bool enabled)
{
    cmdRemove->setEnabled(enabled);
}

void TForm1::setEditEnabled(bool enabled)
{
    cmdEdit->setEnabled(enabled);
}

// Qt's events, passed on to the handlers above ---------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StringGrid1->verticalScrollBar()) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            ApplyDescriptionWidth();
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == StringGrid1) {
        // The Menu key reaches the grid as a context menu request.
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            PopupMenu1FromKeyboard();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == windowHandle()) {
        if (event->type() == QEvent::Expose && windowHandle()->isExposed() && !frameKnown_) {
            frameKnown_ = true;
            FormGetMinMaxInfo();
        }
        return QMainWindow::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseMove:
        StringGrid1MouseMove(watched, static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::Leave:
        StringGrid1MouseLeave();
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            ErrorBox::Guard([this] { StringGrid1DblClick(); });
        return true;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    if (event->type() == QEvent::PaletteChange && lblActiveSignal)
        ColourSpinner(lblActiveSignal, palette());
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    try {
        FormCloseQuery(canClose);
    } catch (...) {
        // The close must be refused before the error is shown: Qt would
        // otherwise take the window for closing and ignore every later close.
        event->ignore();
        ErrorBox::ShowError(std::current_exception());
        return;
    }
    event->setAccepted(canClose);
    // The last pass's rows are written once the pass has ended, by
    // EndBackgroundWork, within its bound.
    if (canClose && historyWindow_)
        historyWindow_->close();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QByteArrayList paths = FolderDrop::LocalPaths(event->mimeData()->urls());
    event->acceptProposedAction();
    ErrorBox::Guard([&] { FormDropFiles(paths); });
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Enter that no button took presses the default button, Add.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdAdd->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TForm1::leaveEvent(QEvent* event)
{
    QMainWindow::leaveEvent(event);
    // Qt passes a leave of the window on to the widget that last had the
    // pointer, and only to the window when it knows of none.
    StringGrid1MouseLeave();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The frame arrives, or changes, with a move of the client area.
    FormGetMinMaxInfo();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormGetMinMaxInfo();
    LayOutIfResized();
}

void TForm1::setVisible(bool visible)
{
    // Placed before the window system has the window: a window moved after
    // that but before it is framed is taken to be placed by its client area.
    if (visible && !placed_) {
        placed_ = true;
        KeepTitleBarOnScreen();
    }
    QMainWindow::setVisible(visible);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window exists on the window system from here on.
    if (!watchingExposure_) {
        watchingExposure_ = true;
        windowHandle()->installEventFilter(this);
    }
    FormGetMinMaxInfo();
}
