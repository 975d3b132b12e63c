#pragma once

#include <QDialog>

// The Add Directory dialog: folders picked here become new watches.
class TfrmAddFiles : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAddFiles(QWidget* parent = nullptr);

    // Creation handler: notes the current directory, which every close
    // puts back.
    void FormCreate();

    // The dialog's outcome: 0 when it opens, 1 after Ok on a non-empty list.
    int Tag = 0;
};

extern TfrmAddFiles* frmAddFiles;
