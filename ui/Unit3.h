#pragma once

#include <QDialog>

class QLabel;

// The About box: the product name with its version, the icon, a picture and
// the credit lines.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Creation handler: appends the version to the product name.
    void FormCreate();

    QLabel* Product;
};

extern TAboutBox* AboutBox;
