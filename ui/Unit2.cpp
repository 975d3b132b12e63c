// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit2.h"

#include "browser/DriveChooser.h"
#include "browser/FolderBrowser.h"
#include "browser/FolderList.h"
#include "browser/PathLabel.h"
#include "core/ProgramState.h"
#include "platform/FileSystem.h"
#include "ui/Controls.h"
#include "ui/FontScale.h"
#include "watchlist/DefaultDescription.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

TfrmAddFiles* frmAddFiles = nullptr;

namespace {
// The folder of a pending row, as the system's bytes; the cell's text is
// only for display.
constexpr int PathRole = Qt::UserRole;
} // namespace

TfrmAddFiles::TfrmAddFiles(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddFiles"));
    setWindowTitle(tr("Add Directory - Bytetally"));
    const FontScale scale = FontScale::Application();
    move(240, 122);
    resize(scale(QSize(527, 279)));

    browser_ = FolderBrowser::Build(this, "Label1", 361, DriveComboBox1, DirectoryListBox1, Label1);

    Button3 = Controls::Button(this, "Button3", tr("&Add"), QRect(168, 32, 81, 25));
    Button3->setDefault(true);
    Button4 = Controls::Button(this, "Button4", tr("&Remove"), QRect(168, 184, 81, 25));

    StringGrid1 = new QTableWidget(1, 3, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(tr("Directories to add"));
    StringGrid1->setGeometry(scale(QRect(264, 32, 257, 177)));
    StringGrid1->setHorizontalHeaderLabels({tr("Dir"), tr("Description")});
    StringGrid1->setColumnWidth(DirColumn, scale(151));
    StringGrid1->setColumnWidth(DescriptionColumn, scale(100));
    StringGrid1->setColumnHidden(ExtraColumn, true);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(scale(18));
    StringGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setWordWrap(false);
    // Tab leaves the list for the description box, as its tab order says,
    // instead of walking its cells.
    StringGrid1->setTabKeyNavigation(false);
    SetRow(1, {}, {}, {});
    StringGrid1->setCurrentCell(0, 0);

    Label2 = Controls::Label(this, "Label2", tr("Description:"), QRect(264, 216, 56, 13));
    edtBeskrivelse = new QLineEdit(this);
    edtBeskrivelse->setObjectName(QStringLiteral("edtBeskrivelse"));
    edtBeskrivelse->setGeometry(scale(QRect(328, 216, 193, 21)));
    Controls::KeepBeside(Label2, edtBeskrivelse);
    // The label names the box for a screen reader; its text has no
    // mnemonic, so nothing shows differently.
    Label2->setBuddy(edtBeskrivelse);
    edtBeskrivelse->setEnabled(false);
    Button1 = Controls::Button(this, "Button1", tr("&Ok"), QRect(352, 248, 81, 25));
    Button2 = Controls::Button(this, "Button2", tr("&Cancel"), QRect(440, 248, 81, 25));

    setTabOrder(DriveComboBox1, DirectoryListBox1);
    setTabOrder(DirectoryListBox1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, StringGrid1);
    setTabOrder(StringGrid1, edtBeskrivelse);

    connect(Button3, &QPushButton::clicked, this, &TfrmAddFiles::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmAddFiles::Button4Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmAddFiles::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmAddFiles::Button2Click);
    // Selecting a row by mouse or keyboard, and clicking the selected one.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, &TfrmAddFiles::StringGrid1Click);
    connect(StringGrid1, &QTableWidget::cellClicked, this, &TfrmAddFiles::StringGrid1Click);
    // A lone row is already current, so no arrow key selects it: Space does,
    // as a click would, and opens its description to the keyboard.
    auto* selectRow = new QShortcut(QKeySequence(Qt::Key_Space), StringGrid1, nullptr, nullptr,
                                    Qt::WidgetShortcut);
    connect(selectRow, &QShortcut::activated, this, &TfrmAddFiles::StringGrid1Click);
    // Only the user's own changes to the box, not the program's.
    connect(edtBeskrivelse, &QLineEdit::textEdited, this, &TfrmAddFiles::edtBeskrivelseChange);
}

void TfrmAddFiles::FormCreate()
{
    State.SavedAddDir = FileSystem::CurrentDirectory();
    browser_->OpenFolder(State.SavedAddDir);
}

void TfrmAddFiles::FormClose()
{
    // The browser never leaves it, but the settings file is found through
    // the current directory: put it back whatever happened meanwhile.
    FileSystem::SetCurrentDirectory(State.SavedAddDir);
}

void TfrmAddFiles::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Controls::GiveOpeningFocus(DriveComboBox1);
}

void TfrmAddFiles::done(int result)
{
    FormClose();
    QDialog::done(result);
}

QString TfrmAddFiles::Cell(int row, Column column) const
{
    const QTableWidgetItem* item = StringGrid1->item(row - 1, column);
    return item ? item->text() : QString();
}

void TfrmAddFiles::SetRow(int row, const QByteArray& path, const QString& description,
                          const QString& extra)
{
    auto* dir = new QTableWidgetItem(QFile::decodeName(path));
    dir->setData(PathRole, path);
    dir->setToolTip(dir->text());
    StringGrid1->setItem(row - 1, DirColumn, dir);
    StringGrid1->setItem(row - 1, DescriptionColumn, new QTableWidgetItem(description));
    StringGrid1->setItem(row - 1, ExtraColumn, new QTableWidgetItem(extra));
}

int TfrmAddFiles::SelectedRow() const
{
    return StringGrid1->currentRow() + 1;
}

void TfrmAddFiles::Button3Click()
{
    if (!Cell(1, DirColumn).isEmpty())
        StringGrid1->setRowCount(StringGrid1->rowCount() + 1);
    const int last = StringGrid1->rowCount();
    const QByteArray path = browser_->OpenPath();
    SetRow(last, path, QString::fromUtf8(DefaultDescription(path, true)), {});
}

void TfrmAddFiles::Button4Click()
{
    const int removed = SelectedRow();
    if (removed < 1)
        return;
    // Later rows move up, each with its own description, and the selection
    // keeps its row number.
    const int last = StringGrid1->rowCount();
    for (int row = removed; row < last; ++row)
        SetRow(row, PendingPath(row + 1), Cell(row + 1, DescriptionColumn),
               Cell(row + 1, ExtraColumn));
    if (last == 1)
        SetRow(1, {}, {}, {});
    else
        StringGrid1->setRowCount(last - 1);
    edtBeskrivelse->clear();
    edtBeskrivelse->setEnabled(false);
}

void TfrmAddFiles::StringGrid1Click()
{
    const int row = SelectedRow();
    const QString description = row >= 1 ? Cell(row, DescriptionColumn) : QString();
    // A row whose description was erased cannot be described again.
    edtBeskrivelse->setText(description);
    edtBeskrivelse->setEnabled(!description.isEmpty());
}

void TfrmAddFiles::edtBeskrivelseChange()
{
    const int row = SelectedRow();
    if (row >= 1)
        StringGrid1->item(row - 1, DescriptionColumn)->setText(edtBeskrivelse->text());
}

void TfrmAddFiles::Button1Click()
{
    if (!Cell(1, DirColumn).isEmpty())
        Tag = 1;
    reject();
}

void TfrmAddFiles::Button2Click()
{
    reject();
}

int TfrmAddFiles::PendingRowCount() const
{
    return PendingPath(1).isEmpty() ? 0 : StringGrid1->rowCount();
}

QByteArray TfrmAddFiles::PendingPath(int row) const
{
    const QTableWidgetItem* item = StringGrid1->item(row - 1, DirColumn);
    return item ? item->data(PathRole).toByteArray() : QByteArray();
}

QByteArray TfrmAddFiles::PendingDescription(int row) const
{
    return Cell(row, DescriptionColumn).toUtf8();
}

QByteArray TfrmAddFiles::PendingExtra(int row) const
{
    return Cell(row, ExtraColumn).toUtf8();
}

void TfrmAddFiles::EmptyPendingList()
{
    StringGrid1->setRowCount(1);
    SetRow(1, {}, {}, {});
    edtBeskrivelse->clear();
}
