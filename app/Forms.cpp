// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"

#include "ui/ErrorBox.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"

namespace {

template <class Window, class... Arguments>
void Create(Window*& reference, QWidget* parent, const Arguments&... arguments)
{
    reference = new Window(parent, arguments...);
    // Only FormCreate is guarded: an exception from the constructor passes out of Create and
    // leaves the reference as it was.
    ErrorBox::Guard([&] { reference->FormCreate(); });
}

} // namespace

Forms::Forms(const SettingsFile& settings)
{
    Create(Form1, nullptr, settings);
    // The dialogs belong to the main window, so they open over it.
    Create(frmAddFiles, Form1);
    Create(AboutBox, Form1);
    Create(frmSettings, Form1);
    Create(frmEditWatch, Form1);
}

Forms::~Forms()
{
    // Qt deletes the four dialogs with Form1, their parent, so their references are only cleared
    // below; deleting them as well would free them twice.
    delete Form1;
    frmAddFiles = nullptr;
    AboutBox = nullptr;
    frmSettings = nullptr;
    frmEditWatch = nullptr;
}
