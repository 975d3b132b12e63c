#include "ui/Unit4.h"

#include "app/ProgramState.h"

TfrmSettings* frmSettings = nullptr;

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSettings"));
    // The caption's spelling is the program's own.
    setWindowTitle(QStringLiteral("Precerences - Bytetally"));
}

void TfrmSettings::FormCreate()
{
    setWindowTitle(windowTitle() + QString::fromLatin1(ProgramState::VersionText));
}
