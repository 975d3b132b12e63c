// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The About box: the product name with its version, the program's icon, the
// logo and the credit lines.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Creation handler: appends the version to the product name.
    void FormCreate();

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* Product;
    QLabel* Image1 = nullptr;
    QLabel* Copyright;
    QLabel* Label3;
    QFrame* Panel2;
    QLabel* Label2;
    QLabel* Label1;
    QPushButton* OKButton;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Draws the logo for the panel's background.
    void ShowLogo();
};

extern TAboutBox* AboutBox;
