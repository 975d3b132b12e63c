#include "ui/Unit3.h"

#include "app/ProgramState.h"

#include <QLabel>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Bytetally"));
    Product = new QLabel(QStringLiteral("Bytetally"), this);
    Product->setObjectName(QStringLiteral("Product"));
    Product->setGeometry(72, 24, 105, 13);
}

void TAboutBox::FormCreate()
{
    Product->setText(Product->text() + QString::fromLatin1(ProgramState::VersionText));
}
