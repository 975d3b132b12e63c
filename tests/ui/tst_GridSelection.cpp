// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "support/GridPointer.h"
#include "support/MainWindowFixture.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// The grid's row after the pointer and the keys have moved it: the row shown
// highlighted is the row with the focus frame (the current cell) and the row
// that the command then acts on, in the grid and in the settings file.
class TestGridSelection : public MainWindowFixture
{
    Q_OBJECT

private slots:
    void keysAfterThePointer_data();
    void keysAfterThePointer();
    void commandActsOnTheHighlightedRow_data();
    void commandActsOnTheHighlightedRow();
    void menuStartsOnItsFirstItemOnlyWhenOpenedByKeys_data();
    void menuStartsOnItsFirstItemOnlyWhenOpenedByKeys();

private:
    static const QStringList Names;
    // The program on folders AAA, BBB, CCC and DDD, one file each.
    void StartOnFourFolders();
    // From the opening focus on Close, Tab past Add to the grid, then Down
    // twice, from row 1.
    static void TabToTheGridAndDownTwice();
    // The one row highlighted, which has the focus frame too; 0 when they part.
    static int OneSelectedRow();
    // Checks that the watch of folder `name` alone went, from the grid and
    // from the settings file.
    void CheckRemoved(const QString& name);
};

const QStringList TestGridSelection::Names{"AAA", "BBB", "CCC", "DDD"};

void TestGridSelection::StartOnFourFolders()
{
    for (const QString& name : Names)
        program_->Folder(name, 1, 10);
    program_->Start(Names);
    QTRY_COMPARE(program_->log->texts[4].size(), 2);
    QCOMPARE(Form1->SelectedRow(), 1);
}

void TestGridSelection::TabToTheGridAndDownTwice()
{
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdClose));
    PressKeys(QStringLiteral("Tab"));
    PressKeys(QStringLiteral("Tab"));
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKeys(QStringLiteral("Down"));
    PressKeys(QStringLiteral("Down"));
}

int TestGridSelection::OneSelectedRow()
{
    const QList<int> highlighted = HighlightedRows();
    const int focused = Form1->StringGrid1->currentIndex().row() + 1;
    const bool one = highlighted == QList<int>{focused} && Form1->SelectedRow() == focused;
    if (!one)
        qWarning() << "highlighted" << highlighted << "focus frame" << focused << "selected"
                   << Form1->SelectedRow();
    return one ? focused : 0;
}

void TestGridSelection::CheckRemoved(const QString& name)
{
    QTRY_COMPARE(Form1->Watches().WatchCount(), 3);
    QStringList left = Names;
    left.removeOne(name);
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(Form1->Watches().Row(row).FolderPath, program_->Path(left[row - 1]));
    QTRY_VERIFY(!program_->SettingsFile().contains("\"" + program_->Path(name) + "\""));
    for (const QString& kept : left)
        QVERIFY(program_->SettingsFile().contains("\"" + program_->Path(kept) + "\""));
}

void TestGridSelection::keysAfterThePointer_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<int>("expected");

    // Resting over a data row, the pointer holds the selection there.
    QTest::newRow("rests over row 1") << "rests" << 1;
    // Gone from the grid, it holds nothing: the keys move the selection.
    QTest::newRow("over row 1, then out of the window") << "window" << 3;
    QTest::newRow("over row 1, then over Close") << "button" << 3;
    QTest::newRow("over row 1 unseen by Qt, then out of the window") << "unseen" << 3;
}

void TestGridSelection::keysAfterThePointer()
{
    QFETCH(QString, pointer);
    QFETCH(int, expected);

    StartOnFourFolders();
    if (pointer == QLatin1String("unseen"))
        MoveMouse(Form1->StringGrid1->viewport(), RowCentre(1));
    else
        PointerOverRow(1);
    QCOMPARE(State.HotRow, 1);
    if (pointer == QLatin1String("window") || pointer == QLatin1String("unseen"))
        PointerOutOfWindow();
    else if (pointer == QLatin1String("button"))
        PointerTo(Form1->cmdClose, Form1->cmdClose->rect().center());
    QCOMPARE(State.HotRow, pointer == QLatin1String("rests") ? 1 : -1);

    TabToTheGridAndDownTwice();
    QCOMPARE(OneSelectedRow(), expected);
    PressKeys(QStringLiteral("Del"));
    CheckRemoved(Names[expected - 1]);
}

void TestGridSelection::commandActsOnTheHighlightedRow_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("item");

    QTest::newRow("Del") << ""
                         << "";
    QTest::newRow("Shift+F10, Remove") << "Shift+F10"
                                       << "Remove1";
    QTest::newRow("Menu key, Remove") << "Menu"
                                      << "Remove1";
    QTest::newRow("Shift+F10, Explore") << "Shift+F10"
                                        << "Explore1";
    QTest::newRow("Menu key, Explore") << "Menu"
                                       << "Explore1";
}

void TestGridSelection::commandActsOnTheHighlightedRow()
{
    QFETCH(QString, opener);
    QFETCH(QString, item);

    StartOnFourFolders();
    PointerOverRow(1);
    PointerOutOfWindow();
    TabToTheGridAndDownTwice();
    const int row = OneSelectedRow();
    QCOMPARE(row, 3);
    const QString name = Names[row - 1];

    if (opener.isEmpty()) {
        PressKeys(QStringLiteral("Del"));
    } else {
        OpenMenuByKeys(opener);
        PickWithKeys(Form1->findChild<QAction*>(item));
    }

    if (item == QLatin1String("Explore1")) {
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path(name));
        QCOMPARE(Form1->Watches().WatchCount(), 4);
        QCOMPARE(OneSelectedRow(), row);
    } else {
        CheckRemoved(name);
    }
}

void TestGridSelection::menuStartsOnItsFirstItemOnlyWhenOpenedByKeys_data()
{
    QTest::addColumn<QString>("opener"); // empty: a right-click on row 3
    QTest::addColumn<bool>("byKeys");

    QTest::newRow("Shift+F10") << "Shift+F10" << true;
    QTest::newRow("Menu key") << "Menu" << true;
    QTest::newRow("right-click") << "" << false;
}

void TestGridSelection::menuStartsOnItsFirstItemOnlyWhenOpenedByKeys()
{
    QFETCH(QString, opener);
    QFETCH(bool, byKeys);

    StartOnFourFolders();
    TabToTheGridAndDownTwice();
    QCOMPARE(OneSelectedRow(), 3);
    QSignalSpy explored(Form1->Explore1, &QAction::triggered);
    if (byKeys) {
        OpenMenuByKeys(opener);
    } else {
        QWidget* viewport = Form1->StringGrid1->viewport();
        const QPoint at = RowCentre(3);
        MoveMouse(viewport, at);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &click);
    }
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    QCOMPARE(Form1->PopupMenu1->actions().value(0), Form1->Explore1);

    if (!byKeys) {
        // Under the pointer no item is chosen until the pointer or a key
        // moves onto one.
        QCOMPARE(Form1->PopupMenu1->activeAction(), nullptr);
        PressKey(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(explored.count(), 0);
        return;
    }
    QCOMPARE(Form1->PopupMenu1->activeAction(), Form1->Explore1);
    PressKey(Qt::Key_Return);
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(explored.count(), 1);
    QCOMPARE(QFile::encodeName(opened[0].toLocalFile()), program_->Path(Names[2]));
    QVERIFY(!QApplication::activePopupWidget());
}

BYTETALLY_TEST_MAIN(TestGridSelection)
#include "tst_GridSelection.moc"
