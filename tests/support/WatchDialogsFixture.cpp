// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchDialogsFixture.h"

#include "browser/FolderList.h"
#include "ModalDriver.h"
#include "TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit5.h"

#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Runs the Add and Edit dialogs of a freshly built program through simulated mouse clicks. Add()
// and Edit() each set up a driver for their own form before clicking the command's button, then
// check that the form is hidden again, so a script has to end by closing its dialog. The other
// helpers work inside such a script, on the form that is open.
void WatchDialogsFixture::init()
{
    program_ = std::make_unique<RunningProgram>();
    for (const char* name : {"A", "B", "C"})
        program_->Folder(name, 1, 10);
    start_ = program_->cwd.encodedPath();
}

void WatchDialogsFixture::cleanup()
{
    program_.reset();
}

void WatchDialogsFixture::Add(const std::function<void()>& script)
{
    ModalDriver driver(
        [&](QWidget*) {
            // A failed check returns from this lambda only: the script is skipped, but Add() goes
            // on.
            QVERIFY(WaitForFocusIn(frmAddFiles));
            script();
        },
        [](QWidget* modal) { return modal == frmAddFiles; });
    Click(Form1->cmdAdd);
    QVERIFY(!frmAddFiles->isVisible());
}

void WatchDialogsFixture::Edit(const std::function<void()>& script)
{
    ModalDriver driver(
        [&](QWidget*) {
            QVERIFY(WaitForFocusIn(frmEditWatch));
            script();
        },
        [](QWidget* modal) { return modal == frmEditWatch; });
    Click(Form1->cmdEdit);
    QVERIFY(!frmEditWatch->isVisible());
}

void WatchDialogsFixture::OpenEntry(FolderList* list, const QString& name)
{
    // Asks for one hit at most, compared with the whole displayed text.
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                       name, 1, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    const QPoint at = list->visualRect(found[0]).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

QString WatchDialogsFixture::Cell(int row, int column)
{
    // Rows count from 1 here and from 0 in the table, so Cell(1, 0) reads item(0, 0). A cell
    // without an item reads as empty.
    const QTableWidgetItem* item = frmAddFiles->StringGrid1->item(row - 1, column);
    return item ? item->text() : QString();
}

void WatchDialogsFixture::SelectPendingRow(int row)
{
    QTableWidget* grid = frmAddFiles->StringGrid1;
    const QPoint at = grid->visualRect(grid->model()->index(row - 1, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

void WatchDialogsFixture::Click(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}
