#pragma once

#include <QDialog>

// The Edit watch dialog: the folder and description of one watch.
class TfrmEditWatch : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmEditWatch(QWidget* parent = nullptr);

    // Creation handler: notes the current directory, which every close
    // puts back.
    void FormCreate();

    // The dialog's outcome: 0 when it opens, 1 after Ok.
    int Tag = 0;
};

extern TfrmEditWatch* frmEditWatch;
