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

    // Opens `path` in the folder browser; a folder that cannot be read
    // leaves the browser where it was.
    void OpenFolder(const QByteArray& path);
    QByteArray OpenFolderPath() const;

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

private:
    FolderBrowser* browser_;
};

extern TfrmEditWatch* frmEditWatch;
