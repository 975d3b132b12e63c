#include "ui/Unit2.h"

#include "app/ProgramState.h"
#include "platform/FileSystem.h"

TfrmAddFiles* frmAddFiles = nullptr;

TfrmAddFiles::TfrmAddFiles(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAddFiles"));
    setWindowTitle(QStringLiteral("Add Directory - Bytetally"));
}

void TfrmAddFiles::FormCreate()
{
    State.SavedAddDir = FileSystem::CurrentDirectory();
}
