// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit5.h"

#include "browser/DriveChooser.h"
#include "browser/FolderBrowser.h"
#include "browser/FolderList.h"
#include "browser/PathLabel.h"
#include "core/ProgramState.h"
#include "platform/FileSystem.h"
#include "ui/Controls.h"
#include "ui/FontScale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Edits one watch's description and folder in a modal-style dialog built around a shared folder
// browser. The caller fills it through OpenFolder, ShowDescription and ShowNote, and reads
// Description and ChosenPath back once Tag is 1. FormCreate has to run before the first close,
// because closing restores the directory it saved. The flag browsed_ decides whether the folder
// handed in or the one open in the browser is the answer.
TfrmEditWatch* frmEditWatch = nullptr;

TfrmEditWatch::TfrmEditWatch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditWatch"));
    setWindowTitle(tr("Edit watch - Bytetally"));
    const FontScale scale = FontScale::Application();
    move(243, 201);
    resize(scale(QSize(425, 216)));

    // Build fills in the three control pointers, so it comes before the tab order and the signal
    // connection that use them.
    browser_ = FolderBrowser::Build(this, "lblDirName", 257, DriveComboBox1, DirectoryListBox1,
                                    lblDirName);

    Label2 = Controls::Label(this, "Label2", tr("Description:"), QRect(160, 40, 56, 13));
    edtBeskrivelse = new QLineEdit(this);
    edtBeskrivelse->setObjectName(QStringLiteral("edtBeskrivelse"));
    edtBeskrivelse->setGeometry(scale(QRect(224, 40, 193, 21)));
    Controls::KeepBeside(Label2, edtBeskrivelse);
    // The label names the box for a screen reader; its text has no
    // mnemonic, so nothing shows differently.
    Label2->setBuddy(edtBeskrivelse);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setGeometry(scale(QRect(160, 72, 257, 89)));
    lblNote->setWordWrap(true);
    lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text shows characters such as < and & in a note literally.
    lblNote->setTextFormat(Qt::PlainText);
    Button1 = Controls::Button(this, "Button1", tr("&Ok"), QRect(248, 184, 81, 25));
    Button1->setDefault(true);
    Button2 = Controls::Button(this, "Button2", tr("&Cancel"), QRect(336, 184, 81, 25));

    setTabOrder(edtBeskrivelse, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, DriveComboBox1);
    setTabOrder(DriveComboBox1, DirectoryListBox1);

    connect(Button1, &QPushButton::clicked, this, &TfrmEditWatch::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmEditWatch::Button2Click);
    // Every folder the list opens after OpenFolder is the user's doing.
    connect(DirectoryListBox1, &FolderList::folderOpened, this, [this] { browsed_ = true; });
}

void TfrmEditWatch::FormCreate()
{
    State.SavedEditDir = FileSystem::CurrentDirectory();
}

void TfrmEditWatch::FormClose()
{
    FileSystem::SetCurrentDirectory(State.SavedEditDir);
}

void TfrmEditWatch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Controls::GiveOpeningFocus(edtBeskrivelse);
}

void TfrmEditWatch::done(int result)
{
    // Ok, Cancel and Esc all end here through reject, so the directory is back before the dialog
    // reports that it has finished.
    FormClose();
    QDialog::done(result);
}

void TfrmEditWatch::Button1Click()
{
    // Ok also closes by reject, so Tag, not the dialog's result code, tells it from Cancel.
    Tag = 1;
    reject();
}

void TfrmEditWatch::Button2Click()
{
    reject();
}

// Opens the folder or, failing that, its nearest ancestor that opens, stopping at the root even if
// that fails too.
void TfrmEditWatch::OpenFolder(const QByteArray& path)
{
    if (!browser_->OpenFolder(path)) {
        QByteArray ancestor = path;
        do {
            // Starting at size - 2 skips a trailing slash: "/a/b/" gives "/a", and "/a" gives the
            // root.
            const qsizetype slash = ancestor.lastIndexOf('/', ancestor.size() - 2);
            ancestor = slash > 0 ? ancestor.left(slash) : FileSystem::RootFolder();
        } while (!browser_->OpenFolder(ancestor) && ancestor != FileSystem::RootFolder());
        // The label still names the folder asked for, while the list shows the ancestor.
        lblDirName->setPath(path);
    }
    shownPath_ = path;
    // Cleared last, since the opens above can set it through folderOpened.
    browsed_ = false;
}

QByteArray TfrmEditWatch::OpenFolderPath() const
{
    return browser_->OpenPath();
}

void TfrmEditWatch::ShowNote(const QString& note)
{
    lblNote->setText(note);
}

void TfrmEditWatch::ShowDescription(const QString& description)
{
    edtBeskrivelse->setText(description);
}

QString TfrmEditWatch::Description() const
{
    return edtBeskrivelse->text();
}

// Without browsing, the original path comes back unchanged, so editing only the description of a
// watch whose folder is gone doesn't move it to an ancestor.
QByteArray TfrmEditWatch::ChosenPath() const
{
    return browsed_ ? browser_->OpenPath() : shownPath_;
}
