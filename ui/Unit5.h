// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDialog>

class DriveChooser;
class FolderBrowser;
class FolderList;
class PathLabel;
class QLabel;
class QLineEdit;
class QPushButton;

// The Edit watch dialog: the folder and description of one watch. The main
// window's EditWatchRow prepares it, runs it and writes the result back.
class TfrmEditWatch : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmEditWatch(QWidget* parent = nullptr);

    // Creation handler: notes the current directory, which every close
    // puts back.
    void FormCreate();
    // Runs on every close, however the dialog was closed.
    void FormClose();

    void Button1Click(); // Ok
    void Button2Click(); // Cancel

    // Shows `path` in the folder browser before the dialog opens. A folder
    // that exists but cannot be listed leaves the list on its nearest
    // ancestor that can, with the path label naming `path` itself.
    void OpenFolder(const QByteArray& path);
    // The folder open in the browser's list.
    QByteArray OpenFolderPath() const;
    // The folder Ok stores: the one the user opened in the browser (a folder
    // or a volume) during this opening, or else `path` as OpenFolder was
    // given it, byte for byte, however the browser would spell it.
    QByteArray ChosenPath() const;

    // The note under the description (empty for none), and the description
    // box's text.
    void ShowNote(const QString& note);
    void ShowDescription(const QString& description);
    QString Description() const;

    // The dialog's outcome: 0 when it opens, 1 after Ok.
    int Tag = 0;

    DriveChooser* DriveComboBox1;
    FolderList* DirectoryListBox1;
    PathLabel* lblDirName;
    QLabel* Label2;
    QLineEdit* edtBeskrivelse;
    QLabel* lblNote;
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FolderBrowser* browser_;
    QByteArray shownPath_;
    bool browsed_ = false;
};

extern TfrmEditWatch* frmEditWatch;
