// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderBrowser.h"

#include "browser/DriveChooser.h"
#include "browser/FolderList.h"
#include "browser/PathLabel.h"
#include "platform/FileSystem.h"
#include "ui/FontScale.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QLabel>

FolderBrowser::FolderBrowser(DriveChooser* drives, FolderList* folders, PathLabel* label,
                             QObject* parent)
    : QObject(parent), drives_(drives), folders_(folders), label_(label)
{
    connect(folders_, &FolderList::folderOpened, this, &FolderBrowser::FolderOpened);
    connect(drives_, &DriveChooser::volumeChosen, this, &FolderBrowser::VolumeChosen);
}

FolderBrowser* FolderBrowser::Build(QWidget* dialog, const char* labelName, int labelWidth,
                                    DriveChooser*& drives, FolderList*& folders, PathLabel*& label)
{
    const FontScale scale = FontScale::Application();
    drives = new DriveChooser(dialog);
    drives->setObjectName(QStringLiteral("DriveComboBox1"));
    drives->setGeometry(scale(QRect(8, 6, 145, 22)));
    // Under Linux a combo box is named by the label it is the buddy of, its
    // own name being its value ("/"). The dialog shows no label for it: this
    // one is never shown, and is there to be read.
    auto* drivesLabel = new QLabel(tr("Drive:"), dialog);
    drivesLabel->setObjectName(QStringLiteral("DriveLabel"));
    drivesLabel->hide();
    drivesLabel->setBuddy(drives);
    drives->view()->setAccessibleName(tr("Drives"));
    folders = new FolderList(dialog);
    folders->setObjectName(QStringLiteral("DirectoryListBox1"));
    folders->setGeometry(scale(QRect(8, 34, 145, 175)));
    folders->setAccessibleName(tr("Folders"));
    label = new PathLabel(dialog);
    label->setObjectName(QString::fromLatin1(labelName));
    QRect labelGeometry = scale(QRect(160, 8, labelWidth, 13));
    // Without a path yet, its size hint is a line of no text.
    const int lineHeight =
        label->fontMetrics().size(Qt::TextSingleLine, QStringLiteral("/")).height();
    labelGeometry.setHeight(
        std::max({labelGeometry.height(), label->sizeHint().height(), lineHeight}));
    label->setGeometry(labelGeometry);
    return new FolderBrowser(drives, folders, label, dialog);
}

bool FolderBrowser::OpenFolder(const QByteArray& path)
{
    return folders_->Open(path);
}

QByteArray FolderBrowser::OpenPath() const
{
    return folders_->OpenPath();
}

void FolderBrowser::FolderOpened(const QByteArray& path)
{
    label_->setPath(path);
    volume_ = FileSystem::MountPointOf(path);
    if (volume_.isEmpty())
        volume_ = FileSystem::RootFolder();
    lastFolderOnVolume_.insert(volume_, path);
    drives_->ShowVolume(volume_);
}

void FolderBrowser::VolumeChosen(const QByteArray& root)
{
    if (root == volume_)
        return;
    const QByteArray last = lastFolderOnVolume_.value(root, root);
    if (!folders_->Open(last) && last != root)
        folders_->Open(root);
    // A volume that cannot be read leaves the browser, and the chooser,
    // where they were.
    drives_->ShowVolume(volume_);
}
