// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Unit3.h"

#include "core/ProgramState.h"
#include "ui/Controls.h"
#include "ui/FontScale.h"
#include "ui/ProgramIcon.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TAboutBox* AboutBox = nullptr;

using Controls::AutoSizedLabel;
using Controls::Label;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About Bytetally"));
    const FontScale scale = FontScale::Application();
    setFixedSize(scale(QSize(320, 177)));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(scale(QRect(8, 8, 305, 97)));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(scale(QRect(8, 8, 32, 32)));
    ProgramIcon->setPixmap(ProgramIcon::Icon().pixmap(scale(QSize(32, 32))));
    ProgramIcon->setAccessibleName(tr("Bytetally icon"));
    Product = Label(Panel1, "Product", QStringLiteral("Bytetally"), QRect(64, 16, 105, 13));
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(scale(QRect(181, 4, 120, 90)));
    Image1->setAlignment(Qt::AlignCenter);
    ShowLogo();
    Image1->setAccessibleName(tr("Bytetally logo"));
    Copyright = AutoSizedLabel(Panel1, "Copyright", tr("© 2026 Bytetally team"), QPoint(8, 56));
    Label3 = AutoSizedLabel(Panel1, "Label3", tr("Free software"), QPoint(8, 72));
    // Which licence, without widening the box's text.
    Label3->setToolTip(tr("GNU General Public License, version 3 or later (GPL-3.0-or-later)"));
    Label3->setAccessibleDescription(Label3->toolTip());

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(scale(QRect(8, 112, 305, 33)));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label2 = Label(Panel2, "Label2", tr("Folder sizes at a glance"), QRect(8, 8, 145, 17));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label1 = Label(Panel2, "Label1", tr("Made with Qt"), QRect(152, 8, 145, 17));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    OKButton = Controls::Button(this, "OKButton", tr("&OK"), QRect(112, 148, 97, 25));
    // Enter presses it as the default button; Esc and the close box end the
    // box the same way.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::FormCreate()
{
    Product->setText(Product->text() + QString::fromLatin1(ProgramState::VersionText));
}

void TAboutBox::ShowLogo()
{
    // The box's own palette: on a change it is new before the panel's.
    Image1->setPixmap(ProgramIcon::Logo(devicePixelRatioF(), FontScale::Application().Factor(),
                                        palette().color(Panel1->backgroundRole())));
}

void TAboutBox::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // A desktop that turns dark while the box exists.
    if (event->type() == QEvent::PaletteChange && Image1)
        ShowLogo();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not over the main window.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // The first panel takes no focus: the button is the first that does.
    Controls::GiveOpeningFocus(OKButton);
}
