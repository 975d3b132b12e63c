// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/EveryWindow.h"

#include "app/Forms.h"
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/ModalDriver.h"
#include "support/TempCwd.h"
#include "ui/ErrorBox.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "ui/WatchOptionsDialog.h"

#include <QChartView>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace EveryWindow {

namespace {

// Shows `window` and waits until the window system has it on screen.
bool Show(QWidget* window)
{
    // Both steps are needed because show() returns before the window is on screen. The wait
    // handles events and gives false if the window isn't exposed within Qt's default timeout.
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

} // namespace

// Each string here selects a branch in Visit, so a name added to one needs its counterpart in the
// other.
QStringList Names()
{
    return {QStringLiteral("main window"),
            QStringLiteral("menus"),
            QStringLiteral("Add"),
            QStringLiteral("Edit watch"),
            QStringLiteral("Preferences"),
            QStringLiteral("About"),
            QStringLiteral("History"),
            QStringLiteral("History kept"),
            QStringLiteral("error box"),
            QStringLiteral("Watch options"),
            QStringLiteral("Watch options unsaved")};
}

void Visit(const QString& name, const std::function<void(QWidget*)>& check)
{
    // State is global and would carry over from the window visited before, so it is reset before
    // the forms are made.
    State = ProgramState{};
    // Declared ahead of the forms, so it is destroyed after them.
    TempCwd cwd;
    // A failed QVERIFY returns from Visit alone. The calling test carries on unless it asks QTest
    // whether the current test has failed.
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("Projects")));
    const QByteArray watched = cwd.encodedPath() + "/Projects";
    // The design's size and column, as a session at the design font leaves
    // them.
    QByteArray file;
    for (const int value : {129, 249, 415, 154, 265, 60, 0, 0, 0, 0})
        file += QByteArray::number(value) + "\r\n";
    // The folder is listed with a trailing slash, the same form that the Watch options branch
    // passes to ShowWatch.
    file += "\"" + watched + "/\",\"Projects on /tmp\",\"\"\r\n";
    // The file has to be in place before the forms are made, as they start up with the watch it
    // lists.
    cwd.write(QStringLiteral("Bytetall.ini"), file);

    Forms forms;
    // The watch is counted elsewhere; here only the windows matter.
    Form1->Timer1->setEnabled(false);
    // The main window is shown for every name: the menus are placed by it, and it is the parent of
    // the Watch options dialog.
    QVERIFY(Show(Form1));

    if (name == QLatin1String("main window")) {
        check(Form1);
    } else if (name == QLatin1String("menus")) {
        for (QMenu* menu : {Form1->File1, Form1->Edit1, Form1->Help1, Form1->PopupMenu1}) {
            // popup() returns at once, where exec() would block until the menu closed and leave no
            // chance to call `check`.
            menu->popup(Form1->mapToGlobal(QPoint(20, 20)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            check(menu);
            menu->close();
        }
    } else if (name == QLatin1String("Add")) {
        frmAddFiles->Button3->click();
        QVERIFY(Show(frmAddFiles));
        check(frmAddFiles);
        frmAddFiles->close();
    } else if (name == QLatin1String("Edit watch")) {
        // A missing folder, which brings the note.
        frmEditWatch->OpenFolder(cwd.encodedPath());
        // The note is set directly and its path is only text, so no such folder has to exist.
        frmEditWatch->ShowNote(
            QStringLiteral("NOTE: Previously selected directory, \r\n'%1'\r\n was not found.")
                .arg(QStringLiteral("/home/ann/Old projects")));
        frmEditWatch->ShowDescription(QStringLiteral("Projects on /tmp"));
        QVERIFY(Show(frmEditWatch));
        check(frmEditWatch);
        frmEditWatch->close();
    } else if (name == QLatin1String("Preferences")) {
        frmSettings->ShowInterval(60);
        QVERIFY(Show(frmSettings));
        check(frmSettings);
        frmSettings->close();
    } else if (name == QLatin1String("About")) {
        QVERIFY(Show(AboutBox));
        check(AboutBox);
        AboutBox->close();
    } else if (name.startsWith(QLatin1String("History"))) {
        // Both History names come here; only the exact "History kept" also clicks cmdKeep below.
        Form1->History1Click();
        HistoryWindow* history = Form1->HistoryWindow1();
        // The pointer is tested first, so a window that did not open fails the test instead of
        // being dereferenced.
        QVERIFY(history && QTest::qWaitForWindowExposed(history));
        if (name == QLatin1String("History kept")) {
            history->cmdKeep->click();
            QVERIFY(history->ChartView1->isVisible());
        }
        check(history);
        history->close();
    } else if (name.startsWith(QLatin1String("Watch options"))) {
        // With the note that says why Ok cannot save, or without.
        const QString cannotSave =
            name.endsWith(QLatin1String("unsaved"))
                ? cwd.path() + QStringLiteral("/Bytetall-watches.ini, line 3: \"limit\" is no "
                                              "option of a watch")
                : QString();
        // On the stack although it has a parent: it is destroyed at the end of this branch, before
        // Form1, so the parent never deletes it.
        WatchOptionsDialog dialog(Form1);
        dialog.ShowWatch(watched + "/", WatchOptions({"node_modules", "*.iso", "/build/"}),
                         cannotSave, {});
        QVERIFY(Show(&dialog));
        // The preview runs on after the dialog shows. Waiting for its end gives `check` a window
        // that no longer changes under it.
        QTRY_VERIFY(!dialog.PreviewRunning());
        check(&dialog);
        dialog.close();
    } else if (name == QLatin1String("error box")) {
        bool seen = false;
        // The driver must exist before ShowError is called, since it is what reaches the box while
        // that is open. A QVERIFY that fails in here leaves only the lambda.
        ModalDriver driver([&](QWidget* box) {
            seen = true;
            QVERIFY(QTest::qWaitForWindowExposed(box));
            check(box);
        });
        ErrorBox::ShowError(std::make_exception_ptr(std::runtime_error("No space left on device")));
        // Without this a box that never appeared would pass, as `check` would simply not have run.
        QVERIFY(seen);
    } else {
        // Reached by a name such as "Help", but not by "History x", which the prefix test above
        // accepts.
        QFAIL(qPrintable(QStringLiteral("no window called ") + name));
    }
}

} // namespace EveryWindow
