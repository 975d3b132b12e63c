// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WatchOptionsDialog.h"

#include "browser/PathLabel.h"
#include "counting/SizeToolTip.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"

#include <QAbstractItemDelegate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The bytes an item stood for when it was shown.
constexpr int BytesRole = Qt::UserRole;

// Builds a named label for this dialog; `wrap` is set for the help, preview and note texts, which
// can run over several lines.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(wrap);
    // Without this QLabel guesses the format, and a note holding something like <b> could be drawn
    // as markup instead of being shown as it stands.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // The wider of the two measures wins, so a long translated caption widens its button.
    button->setMinimumWidth(qMax(Controls::CaptionWidth(button), button->sizeHint().width()));
    return button;
}

} // namespace

WatchOptionsDialog::WatchOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmWatchOptions"));
    setWindowTitle(tr("Watch options - Bytetally"));

    Label1 = MakeLabel(this, "Label1", tr("Folder:"), false);
    lblFolder = new PathLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
    Label2 = MakeLabel(this, "Label2", tr("&Patterns the count leaves out:"), false);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(tr("Patterns the count leaves out"));
    // Typing a letter does not open an editor: that takes a double click, the platform's edit key,
    // or an explicit editItem call from Add and Edit.
    ListBox1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Label2->setBuddy(ListBox1);
    cmdAddPattern = MakeButton(this, "cmdAddPattern", tr("&Add"));
    // The second argument is no caption but a hint that tells translators which "Edit" this is.
    cmdEditPattern = MakeButton(this, "cmdEditPattern", tr("&Edit", "pattern"));
    cmdRemovePattern = MakeButton(this, "cmdRemovePattern", tr("&Remove"));
    lblHelp = MakeLabel(this, "lblHelp",
                        tr("A name leaves out what bears it at any depth; * and ? stand for "
                           "characters within a name; a / at the end takes folders only, one at "
                           "the start anchors the pattern to the watched folder; ** stands for "
                           "any number of folders."),
                        true);
    ListBox1->setAccessibleDescription(lblHelp->text());
    lblPreview = MakeLabel(this, "lblPreview", QString(), true);
    lblNote = MakeLabel(this, "lblNote", QString(), true);
    lblNote->hide();
    Button1 = MakeButton(this, "Button1", tr("&Ok"));
    Button1->setDefault(true);
    Button2 = MakeButton(this, "Button2", tr("&Cancel"));

    auto* folder = new QHBoxLayout;
    folder->addWidget(Label1);
    folder->addWidget(lblFolder, 1);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(cmdAddPattern);
    listButtons->addWidget(cmdEditPattern);
    listButtons->addWidget(cmdRemovePattern);
    listButtons->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(ListBox1, 1);
    list->addLayout(listButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(folder);
    layout->addWidget(Label2);
    layout->addLayout(list, 1);
    layout->addWidget(lblHelp);
    layout->addWidget(lblPreview);
    layout->addWidget(lblNote);
    layout->addLayout(buttons);
    // The opening size follows the font: at 7 pixels an average character and 16 a line it is 490
    // by 384.
    resize(fontMetrics().averageCharWidth() * 70, fontMetrics().height() * 24);

    setTabOrder(ListBox1, cmdAddPattern);
    setTabOrder(cmdAddPattern, cmdEditPattern);
    setTabOrder(cmdEditPattern, cmdRemovePattern);
    setTabOrder(cmdRemovePattern, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &WatchOptionsDialog::Button1Click);
    // reject() ends in done(), so Cancel stops the preview's walk as well, and Tag stays at the 0
    // ShowWatch gave it.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdAddPattern, &QPushButton::clicked, this, &WatchOptionsDialog::cmdAddPatternClick);
    connect(cmdEditPattern, &QPushButton::clicked, this, &WatchOptionsDialog::cmdEditPatternClick);
    connect(cmdRemovePattern, &QPushButton::clicked, this,
            &WatchOptionsDialog::cmdRemovePatternClick);
    // Ins and Del in the list, as in the main window's grid.
    connect(new QShortcut(Qt::Key_Insert, ListBox1, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &WatchOptionsDialog::cmdAddPatternClick);
    // WidgetShortcut limits the key to the list itself having the focus; in a pattern's open
    // editor Del still deletes a character, not the pattern.
    connect(new QShortcut(Qt::Key_Delete, ListBox1, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &WatchOptionsDialog::cmdRemovePatternClick);
    // Queued, so that the view has finished closing the editor, and perhaps opened another, before
    // DropBlankItems may delete the item it belonged to.
    connect(ListBox1->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &WatchOptionsDialog::DropBlankItems, Qt::QueuedConnection);
    connect(ListBox1, &QListWidget::currentRowChanged, this,
            &WatchOptionsDialog::ShowButtonsEnabled);
    QAbstractItemModel* model = ListBox1->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &WatchOptionsDialog::RestartPreview);
    // Connected apart from the loop because its signature differs. Setting an item's text arrives
    // here, so a committed edit restarts the preview.
    connect(model, &QAbstractItemModel::dataChanged, this, &WatchOptionsDialog::RestartPreview);
}

WatchOptionsDialog::~WatchOptionsDialog()
{
    // The walk's callback holds `this`, so the walk must be over before the members it reaches are
    // destroyed.
    preview_.Stop();
}

// Resets all that an earlier opening left behind, so one dialog object can serve several watches
// in turn. It must run before the dialog opens, since folder, saver and the baseline for Ok all
// come from here.
void WatchOptionsDialog::ShowWatch(const QByteArray& folderPath, const WatchOptions& options,
                                   const QString& cannotSave, Saver saver)
{
    folderPath_ = folderPath;
    saver_ = std::move(saver);
    // The baseline Button1Click compares with: an Ok that changed nothing does not call the saver.
    shown_ = options;
    Tag = 0;
    lblFolder->setPath(folderPath);
    // Each added item emits rowsInserted. With the flag up RestartPreview ignores them, so three
    // patterns start one walk at the end rather than three.
    filling_ = true;
    ListBox1->clear();
    for (const QByteArray& pattern : options.Patterns())
        AddItem(pattern);
    filling_ = false;
    ListBox1->setCurrentRow(ListBox1->count() > 0 ? 0 : -1);
    lblNote->setText(cannotSave.isEmpty()
                         ? QString()
                         : tr("Ok cannot save: %1 Mend the file or move it away, then open this "
                              "dialog again.")
                               .arg(ErrorBox::ErrorText(cannotSave)));
    lblNote->setVisible(!cannotSave.isEmpty());
    Button1->setEnabled(cannotSave.isEmpty());
    // Called outright because currentRowChanged is not emitted when the row stays at -1, as with
    // one empty list after another.
    ShowButtonsEnabled();
    // Forgets the last previewed options, or the same patterns on another folder would be taken
    // for no change and never be counted.
    previewed_.reset();
    RestartPreview();
}

// The bytes and flags are set before the item joins the list, so adding it reports one inserted
// row and no data change. The list owns the item from then on.
QListWidgetItem* WatchOptionsDialog::AddItem(const QByteArray& pattern)
{
    auto* item = new QListWidgetItem(QString::fromUtf8(pattern));
    item->setData(BytesRole, pattern);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    ListBox1->addItem(item);
    return item;
}

// Compares each item's text with its stored bytes decoded again. Bytes 63 61 66 E9 are not valid
// UTF-8 and show a replacement character; left alone, they come back as those four bytes, while an
// edited text comes back as UTF-8. A new item has empty bytes, so whatever is typed counts as an
// edit.
WatchOptions WatchOptionsDialog::Options() const
{
    QByteArrayList patterns;
    for (int row = 0; row < ListBox1->count(); ++row) {
        const QListWidgetItem* item = ListBox1->item(row);
        const QByteArray bytes = item->data(BytesRole).toByteArray();
        // An untouched pattern keeps its bytes, UTF-8 or not.
        QByteArray pattern =
            item->text() == QString::fromUtf8(bytes) ? bytes : item->text().toUtf8();
        // Trimming serves the test only: a pattern of blanks is dropped, but one with blanks
        // around a name is passed on with them.
        if (!pattern.trimmed().isEmpty())
            patterns.append(std::move(pattern));
    }
    return WatchOptions(patterns);
}

// The new item starts blank and goes straight into its editor; if it is left blank, closing the
// editor leads to DropBlankItems, which removes it.
void WatchOptionsDialog::cmdAddPatternClick()
{
    QListWidgetItem* item = AddItem({});
    ListBox1->setCurrentItem(item);
    ListBox1->setFocus();
    ListBox1->editItem(item);
}

void WatchOptionsDialog::cmdEditPatternClick()
{
    if (QListWidgetItem* item = ListBox1->currentItem()) {
        ListBox1->setFocus();
        ListBox1->editItem(item);
    }
}

void WatchOptionsDialog::cmdRemovePatternClick()
{
    // Del reaches this even when the list is empty and the button disabled, so the row can be -1.
    // takeItem gives up ownership, hence the delete.
    const int row = ListBox1->currentRow();
    if (row >= 0)
        delete ListBox1->takeItem(row);
    ListBox1->setFocus();
}

void WatchOptionsDialog::DropBlankItems()
{
    // Runs from the last row up, since a removal shifts the rows below it: with rows 1 and 2
    // blank, going down would remove row 1 and step over the other.
    for (int row = ListBox1->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = ListBox1->item(row);
        // An item whose editor is open again is not left blank yet.
        if (item->text().trimmed().isEmpty() &&
            !ListBox1->indexWidget(ListBox1->indexFromItem(item)))
            delete ListBox1->takeItem(row);
    }
    ShowButtonsEnabled();
}

void WatchOptionsDialog::ShowButtonsEnabled()
{
    const bool onItem = ListBox1->currentRow() >= 0;
    cmdEditPattern->setEnabled(onItem);
    cmdRemovePattern->setEnabled(onItem);
}

void WatchOptionsDialog::CommitOpenEdit()
{
    // Ok by its mnemonic leaves the focus in a pattern's editor, which only
    // a move of the focus would commit: what is typed there is in the list.
    const QModelIndex index = ListBox1->currentIndex();
    // indexWidget gives null when no editor is open on the current item, and there is then nothing
    // to commit.
    if (QWidget* editor = ListBox1->indexWidget(index))
        ListBox1->itemDelegate()->setModelData(editor, ListBox1->model(), index);
}

void WatchOptionsDialog::Button1Click()
{
    // Must come before Options(), which reads the list and not the open editor.
    CommitOpenEdit();
    const WatchOptions options = Options();
    if (!(options == shown_)) {
        try {
            if (saver_)
                saver_(options);
        } catch (...) {
            // The error box names the file; the patterns stay as edited.
            ErrorBox::ShowError(std::current_exception());
            // Leaves before Tag is set and the dialog accepted, so a failed save keeps it open
            // with Tag 0, and Ok can be tried again.
            return;
        }
    }
    Tag = 1;
    accept();
}

void WatchOptionsDialog::done(int result)
{
    // Closed, the dialog has no use for the walk.
    ++generation_;
    // Stopping does not take back a tally already queued for the dialog; the generation raised
    // above makes ShowTally drop it.
    preview_.Stop();
    previewRunning_ = false;
    previewed_.reset();
    QDialog::done(result);
}

void WatchOptionsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Controls::GiveOpeningFocus(ListBox1);
}

void WatchOptionsDialog::RestartPreview()
{
    if (filling_)
        return;
    const WatchOptions options = Options();
    // A blank item added, or an edit that changed nothing, changes no count.
    if (previewed_ && *previewed_ == options)
        return;
    previewed_ = options;
    // Numbers this walk. If walk 4 is under way when an edit starts walk 5, a late tally from 4 no
    // longer matches and is ignored.
    const int generation = ++generation_;
    // The generation has already moved on, so a late tally from the stopped walk cannot overwrite
    // this message.
    if (options.Empty()) {
        preview_.Stop();
        previewRunning_ = false;
        lblPreview->setText(tr("No pattern: the count leaves nothing out."));
        return;
    }
    previewRunning_ = true;
    lblPreview->setText(tr("Counting what the patterns would leave out..."));
    preview_.Start(folderPath_, options.Exclusions(),
                   [this, generation](const ExclusionPreview::Tally& tally) {
                       // The tally comes from the walk's own thread, while labels may be touched
                       // only on the dialog's. The call is therefore queued there, with the tally
                       // captured by value because the reference may not outlive the callback.
                       QMetaObject::invokeMethod(
                           this, [this, generation, tally] { ShowTally(generation, tally); },
                           Qt::QueuedConnection);
                   });
}

void WatchOptionsDialog::ShowTally(int generation, const ExclusionPreview::Tally& tally)
{
    // A walk abandoned for a newer list may still have told its end.
    if (generation != generation_)
        return;
    // Reached only for the newest walk, so the end of an abandoned one cannot clear the flag while
    // its successor runs.
    previewRunning_ = false;
    lblPreview->setText(TallyText(tally));
}

// Puts a finished walk into words: 1 folder and 1234 files read "1 folder, 1,234 files" in an
// English locale, followed by the size.
QString WatchOptionsDialog::TallyText(const ExclusionPreview::Tally& tally)
{
    if (!tally.opened)
        return tr("The folder cannot be read now: nothing to preview.");
    const QLocale locale;
    const QString folders =
        tally.folders == 1 ? tr("1 folder") : tr("%1 folders").arg(locale.toString(tally.folders));
    const QString files =
        tally.files == 1 ? tr("1 file") : tr("%1 files").arg(locale.toString(tally.files));
    QString text = tr("Would leave out %1, %2, %3 in this tree.")
                       .arg(folders, files, SizeToolTip::Readable(tally.bytes, locale));
    // The figures are then a lower bound, and the added sentence says so.
    if (tally.partial)
        text += ' ' + tr("Some folders could not be read, and may hold more.");
    return text;
}

QString WatchOptionsDialog::PreviewText() const
{
    // The label is the only store of this text, so it is empty until the first ShowWatch.
    return lblPreview->text();
}
