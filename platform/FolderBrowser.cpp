/*
 * Keeps a folder list, a drive chooser and a path label showing the same place. Each folder the
 * list reports as opened updates the other two and is remembered as the last one on its volume.
 * Choosing a volume goes the other way: it asks the list to open the folder remembered there.
 */
#include "platform/FolderBrowser.h"

#include "platform/DriveChooser.h"
#include "platform/FileSystem.h"
#include "platform/FolderList.h"
#include "platform/PathLabel.h"

FolderBrowser::FolderBrowser(DriveChooser* drives, FolderList* folders, PathLabel* label,
                             QObject* parent)
    : QObject(parent), drives_(drives), folders_(folders), label_(label)
{
    connect(folders_, &FolderList::folderOpened, this, &FolderBrowser::FolderOpened);
    connect(drives_, &DriveChooser::volumeChosen, this, &FolderBrowser::VolumeChosen);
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
    lastFolderOnVolume_.insert(volume_, path);
    drives_->ShowVolumeOf(path);
}

void FolderBrowser::VolumeChosen(const QByteArray& root)
{
    if (root == volume_)
        return;
    const QByteArray last = lastFolderOnVolume_.value(root, root);
    // A volume not visited yet has its root as `last`, so a failure there is not tried twice. A
    // remembered folder that no longer opens falls back to the root.
    if (!folders_->Open(last) && last != root)
        folders_->Open(root);
    // A volume that cannot be read leaves the browser where it was.
    drives_->ShowVolumeOf(folders_->OpenPath());
}
