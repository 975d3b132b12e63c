// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QComboBox>

// A folder browser's volume chooser: the mounted volumes that hold files
// (pseudo and memory file systems left out; the root always in). The list
// is read only when the chooser opens, so a dead network volume cannot hold
// up a dialog that merely shows it.
class DriveChooser : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveChooser(QWidget* parent = nullptr);

    // Shows the volume mounted at `root` as the chosen one.
    void ShowVolume(const QByteArray& root);

    // The mount points to offer, the root first.
    static QByteArrayList Volumes();

    void showPopup() override;

signals:
    // The user chose the volume mounted at `root`.
    void volumeChosen(const QByteArray& root);

private:
    void SetVolumes(const QByteArrayList& roots, const QByteArray& current);
};
