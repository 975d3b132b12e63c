#include "ui/Unit1.h"

#include "app/Application.h"
#include "app/ProgramState.h"
#include "counting/FolderScan.h"
#include "counting/Scheduler.h"
#include "platform/FolderEnumerator.h"
#include "platform/Timer.h"
#include "watchlist/WatchList.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QTableView>

TForm1* Form1 = nullptr;

namespace {

constexpr quint32 DesignTimerIntervalMs = 100;
constexpr int DesignColumnWidth = 140;
constexpr int DesignRowHeight = 18;
// The client area of the window at its design size (outer 423 x 200).
constexpr QSize DesignClientSize(415, 154);
constexpr QPoint DesignPosition(249, 129);

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QWidget* MakeShape(QWidget* parent, const char* name, QRect geometry)
{
    // A spacer: only its height matters, as one of the layout's constants.
    auto* shape = new QWidget(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setGeometry(geometry);
    return shape;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(Application::Title));
    CreateControls();
    Timer1 = new Timer(DesignTimerIntervalMs, this);
    Watches_ = new WatchList(*Timer1, *this, this);
    StringGrid1->setModel(Watches_);
    StringGrid1->setCurrentIndex(Watches_->index(0, 0));
    enumerator_ = CreateFolderEnumerator();
    scan_ = std::make_unique<FolderScan>(
        *enumerator_, pump_, [this](const QString& caption) { lblActiveSignal->setText(caption); });
    scheduler_ = std::make_unique<Scheduler>(*Timer1, *Watches_, *scan_, *this);

    move(DesignPosition);
    resize(DesignClientSize.width(), DesignClientSize.height() + MenuHeight());
    LayOutIfResized();

    connect(Timer1, &Timer::OnTimer, this, Application::Guarded([this] { Timer1Timer(); }));
    connect(cmdClose, &QPushButton::clicked, this,
            Application::Guarded([this] { cmdCloseClick(); }));
    connect(cmdCountNow, &QPushButton::clicked, this,
            Application::Guarded([this] { cmdCountNowClick(); }));
    // Esc anywhere in the window presses Close, the cancel button.
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, cmdClose,
            &QPushButton::click);
    // A log-off or shutdown asks the program through the close query.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        bool canClose = true;
        Application::Guard([&] { FormCloseQuery(canClose); });
    });
}

// Out of line: the members held by unique_ptr are complete only here.
TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    lblActiveSignal = new QLabel(client);
    lblActiveSignal->setObjectName(QStringLiteral("lblActiveSignal"));
    lblActiveSignal->setGeometry(312, 120, 32, 25);
    lblActiveSignal->setAlignment(Qt::AlignCenter);
    lblActiveSignal->setAutoFillBackground(true);
    QPalette spinnerPalette = lblActiveSignal->palette();
    spinnerPalette.setColor(QPalette::Window, QColor(192, 192, 192));
    spinnerPalette.setColor(QPalette::WindowText, Qt::black);
    lblActiveSignal->setPalette(spinnerPalette);
    QFont spinnerFont = lblActiveSignal->font();
    spinnerFont.setPixelSize(16);
    lblActiveSignal->setFont(spinnerFont);

    Shape1 = MakeShape(client, "Shape1", QRect(352, 96, 1, 49));
    Shape2 = MakeShape(client, "Shape2", QRect(353, 120, 1, 32));
    cmdClose = MakeButton(client, "cmdClose", "&Close", QRect(344, 120, 66, 25));
    cmdAdd = MakeButton(client, "cmdAdd", "&Add", QRect(4, 120, 66, 25));

    StringGrid1 = new QTableView(client);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(4, 0, 405, 113);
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
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid1->verticalHeader()->setDefaultSectionSize(DesignRowHeight);
    StringGrid1->horizontalHeader()->setDefaultSectionSize(DesignColumnWidth);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setStretchLastSection(false);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->horizontalHeader()->setSectionsClickable(false);
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    cmdRemove = MakeButton(client, "cmdRemove", "&Remove", QRect(149, 120, 65, 25));
    cmdCountNow = MakeButton(client, "cmdCountNow", "C&ount now", QRect(238, 120, 65, 25));
    cmdEdit = MakeButton(client, "cmdEdit", "&Edit", QRect(77, 120, 65, 25));

    setTabOrder(cmdClose, cmdAdd);
    setTabOrder(cmdAdd, StringGrid1);
    setTabOrder(StringGrid1, cmdRemove);
    setTabOrder(cmdRemove, cmdCountNow);
    setTabOrder(cmdCountNow, cmdEdit);
    cmdClose->setFocus();
}

void TForm1::FormCreate()
{
    setWindowTitle(windowTitle() + QString::fromLatin1(ProgramState::VersionText));
    settingsFile_.LoadSettings(*this);
    Watches_->setHeaderText(WatchList::DescriptionColumn, QStringLiteral("Dir"));
    Watches_->setHeaderText(WatchList::SizeColumn, QStringLiteral("Size"));
    StringGrid1->setColumnHidden(WatchList::PathColumn, true);
    StringGrid1->setColumnHidden(WatchList::ExtraColumn, true);
    setAcceptDrops(true);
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

void TForm1::cmdCountNowClick()
{
    scheduler_->CountNow();
}

void TForm1::Timer1Timer()
{
    scheduler_->CountPass();
}

void TForm1::RequestCloseLater()
{
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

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

void TForm1::LayOutIfResized()
{
    const QSize client(ClientWidth(), ClientHeight());
    if (client == laidOutSize_)
        return;
    laidOutSize_ = client;
    FormResize();
}

int TForm1::SelectedRow() const
{
    return StringGrid1->currentIndex().row() + 1;
}

int TForm1::MenuHeight() const
{
    const QWidget* menu = menuWidget();
    return menu ? menu->sizeHint().height() : 0;
}

int TForm1::Top() const
{
    return pos().y();
}

void TForm1::setTop(int top)
{
    move(pos().x(), top);
}

int TForm1::Left() const
{
    return pos().x();
}

void TForm1::setLeft(int left)
{
    move(left, pos().y());
}

int TForm1::ClientWidth() const
{
    return width();
}

void TForm1::setClientWidth(int width)
{
    resize(qMin(width, LargestClientSize().width()), height());
    LayOutIfResized();
}

int TForm1::ClientHeight() const
{
    return height() - MenuHeight();
}

void TForm1::setClientHeight(int height)
{
    resize(width(), qMin(height, LargestClientSize().height()) + MenuHeight());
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
    return StringGrid1->columnWidth(column);
}

void TForm1::setColumnWidth(int column, int width)
{
    // A column without room is held at zero width.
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

void TForm1::EditWatchRow()
{
    // The Edit watch dialog is not wired in yet: the request is settled
    // without changing the watch.
    State.PendingEditRow = -1;
    cmdEdit->setEnabled(true);
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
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
        Application::ShowError(std::current_exception());
        return;
    }
    event->setAccepted(canClose);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    LayOutIfResized();
}
