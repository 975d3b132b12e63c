#include "ui/Unit5.h"

#include "app/ProgramState.h"
#include "platform/FileSystem.h"

TfrmEditWatch* frmEditWatch = nullptr;

TfrmEditWatch::TfrmEditWatch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditWatch"));
    setWindowTitle(QStringLiteral("Edit watch - Bytetally"));
}

void TfrmEditWatch::FormCreate()
{
    State.SavedEditDir = FileSystem::CurrentDirectory();
}
