// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/DriveChooser.h"

#include <algorithm>
#include <QFile>
#include <QStorageInfo>

namespace {
// Each item keeps its mount point as raw bytes under this role; the shown text is decoded and may
// not convert back to the same path.
constexpr int RootRole = Qt::UserRole;
} // namespace

DriveChooser::DriveChooser(QWidget* parent) : QComboBox(parent)
{
    // Qt emits activated only for a choice by the user, so ShowVolume never leads to volumeChosen.
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit volumeChosen(itemData(index, RootRole).toByteArray()); });
}

QByteArrayList DriveChooser::Volumes()
{
    static const QByteArrayList memoryFileSystems{"tmpfs", "ramfs", "overlay", "squashfs"};
    QByteArrayList roots{QByteArrayLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QByteArray root = QFile::encodeName(volume.rootPath());
        // Pseudo file systems such as proc name a device that is no path, so the test for a
        // leading slash drops them.
        if (root == "/" || !volume.isValid() || !volume.isReady() ||
            memoryFileSystems.contains(volume.fileSystemType()) || !volume.device().startsWith('/'))
            continue;
        roots.append(root);
    }
    // Sorting starts at the second entry to keep the root first.
    std::sort(roots.begin() + 1, roots.end());
    return roots;
}

void DriveChooser::ShowVolume(const QByteArray& root)
{
    QByteArrayList roots;
    for (int i = 0; i < count(); ++i)
        roots.append(itemData(i, RootRole).toByteArray());
    // The volume may be missing from the list, which is not read anew here, so it is added by
    // hand.
    if (!roots.contains(root))
        roots.append(root);
    SetVolumes(roots, root);
}

void DriveChooser::showPopup()
{
    const QByteArray current = currentData(RootRole).toByteArray();
    QByteArrayList roots = Volumes();
    if (!current.isEmpty() && !roots.contains(current))
        roots.append(current);
    SetVolumes(roots, current);
    QComboBox::showPopup();
}

void DriveChooser::SetVolumes(const QByteArrayList& roots, const QByteArray& current)
{
    // Clearing and refilling move the current index; blocked signals keep listeners from taking
    // that for a change.
    const QSignalBlocker quiet(this);
    clear();
    for (const QByteArray& root : roots)
        addItem(QFile::decodeName(root), root);
    // A `current` that is not in the list, such as the empty one before a volume is shown, gives
    // -1: nothing is chosen.
    setCurrentIndex(int(roots.indexOf(current)));
}
