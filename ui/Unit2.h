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
class QTableWidget;

// The Add Directory dialog. The user browses to folders and collects them in
// a pending list, each with a description that starts as its default one;
// Ok hands the list to the Add command. The list lives on after Cancel, so
// the next opening shows the same rows again.
//
// Pending rows are numbered from 1 as in the grid; the list always shows at
// least one row, and it is empty exactly when row 1 has no folder.
class TfrmAddFiles : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAddFiles(QWidget* parent = nullptr);

    // Creation handler: notes the current directory, which every close puts
    // back, and opens the browser on it.
    void FormCreate();
    // Runs on every close, however the dialog was closed.
    void FormClose();

    void Button3Click(); // Add the open folder to the pending list
    void Button4Click(); // Remove the selected pending row
    void Button1Click(); // Ok
    void Button2Click(); // Cancel
    void StringGrid1Click();
    void edtBeskrivelseChange();

    // The pending list, for the Add command.
    int PendingRowCount() const;
    QByteArray PendingPath(int row) const;
    QByteArray PendingDescription(int row) const;
    QByteArray PendingExtra(int row) const;
    // Back to one empty row, with an empty description box.
    void EmptyPendingList();

    FolderBrowser& Browser() { return *browser_; }

    // The dialog's outcome: 0 when it opens, 1 after Ok on a non-empty list.
    int Tag = 0;

    DriveChooser* DriveComboBox1;
    FolderList* DirectoryListBox1;
    PathLabel* Label1;
    QPushButton* Button3;
    QPushButton* Button4;
    QTableWidget* StringGrid1;
    QLabel* Label2;
    QLineEdit* edtBeskrivelse;
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum Column
    {
        DirColumn,
        DescriptionColumn,
        ExtraColumn
    };
    int SelectedRow() const;
    QString Cell(int row, Column column) const;
    void SetRow(int row, const QByteArray& path, const QString& description, const QString& extra);

    FolderBrowser* browser_;
};

extern TfrmAddFiles* frmAddFiles;
