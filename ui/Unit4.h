#pragma once

#include <QDialog>

// The Preferences dialog: the number of seconds between count passes.
class TfrmSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // Creation handler: appends the version to the caption.
    void FormCreate();

    // The dialog's outcome: 0 when it opens, 1 after a valid Ok.
    int Tag = 0;
};

extern TfrmSettings* frmSettings;
