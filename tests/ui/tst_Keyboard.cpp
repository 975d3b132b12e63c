// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

// Drives the main window and its modal dialogs by key presses and checks the focus, the selected
// text, the mnemonics and what each key brings about. A fresh program watching folders A and B is
// built before each test and torn down after it. A key that opens a dialog returns only once the
// dialog has closed, so a test sets up its ModalDriver before pressing the key, lets the driver's
// lambda act inside the dialog, and checks the captured values afterwards. The data functions hold
// the keys and the expected outcome as text, which the test bodies take apart.
void Press(const QString& keys)
{
    PressKeys(keys);
}

// Matches on the object name at run time and gives null for a name outside the four dialogs. The
// tests use the result without a null check, so a dialog name in the data rows must be one of
// these.
QDialog* DialogNamed(const QString& name)
{
    for (QDialog* dialog : {static_cast<QDialog*>(frmAddFiles), static_cast<QDialog*>(frmEditWatch),
                            static_cast<QDialog*>(frmSettings), static_cast<QDialog*>(AboutBox)})
        if (dialog->objectName() == name)
            return dialog;
    return nullptr;
}

// QDialog has no Tag, so the pointer is matched to a form to read it through the form's own type.
// Another dialog, such as AboutBox, gives -1, which can't equal the 0 or 1 that the data rows
// expect.
int TagOf(const QDialog* dialog)
{
    if (dialog == frmAddFiles)
        return frmAddFiles->Tag;
    if (dialog == frmEditWatch)
        return frmEditWatch->Tag;
    if (dialog == frmSettings)
        return frmSettings->Tag;
    return -1;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainWindowStartsOnClose();
    void eachOpeningFocusesTheFirstControl_data();
    void eachOpeningFocusesTheFirstControl();
    void typingReplacesTheOpeningText_data();
    void typingReplacesTheOpeningText();
    void mainWindowMnemonics_data();
    void mainWindowMnemonics();
    void dialogMnemonics_data();
    void dialogMnemonics();

private:
    std::unique_ptr<RunningProgram> program_;
};

void TestKeyboard::init()
{
    program_ = std::make_unique<RunningProgram>();
    program_->Folder("A", 1, 10);
    program_->Folder("B", 1, 10);
    program_->Start({"A", "B"});
    // Two texts for the second watch, its walk and its total, mean that the first pass has reached
    // the end of B. Waiting here keeps that pass from running into the keys of the test.
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
}

void TestKeyboard::cleanup()
{
    // Dropped here and not left to init(): an assignment from make_unique builds the new program
    // before it destroys the old one, so two programs would overlap on the same global forms.
    program_.reset();
}

void TestKeyboard::mainWindowStartsOnClose()
{
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdClose));
    // Esc presses Close from there.
    PressKey(Qt::Key_Escape);
    QTRY_VERIFY(!Form1->isVisible());
}

void TestKeyboard::eachOpeningFocusesTheFirstControl_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("selected"); // the text that must be selected

    QTest::newRow("Add directories") << "Ins"
                                     << "frmAddFiles"
                                     << "DriveComboBox1"
                                     << "";
    // Row 1 is the selected watch after the start, so its description, "A", is the text the dialog
    // opens with.
    QTest::newRow("Edit watch") << "Ctrl+W"
                                << "frmEditWatch"
                                << "edtBeskrivelse"
                                << "A";
    QTest::newRow("Preferences") << "Ctrl+P"
                                 << "frmSettings"
                                 << "EditInterval"
                                 << "60";
    // The focus is on a button here, not on a line edit, so the selection stays the empty string.
    QTest::newRow("About") << "F1"
                           << "AboutBox"
                           << "OKButton"
                           << "";
}

void TestKeyboard::eachOpeningFocusesTheFirstControl()
{
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(QString, control);
    QFETCH(QString, selected);

    // The second opening finds the focus where the first one left it, on
    // another control: it must move it back.
    for (int opening = 1; opening <= 2; ++opening) {
        // Declared inside the loop so that the second opening can't pass on values left over from
        // the first.
        QString focused;
        QString selection;
        ModalDriver driver(
            [&](QWidget* modal) {
                QVERIFY(WaitForFocusIn(modal));
                focused = Focused()->objectName();
                if (auto* edit = qobject_cast<QLineEdit*>(Focused()))
                    selection = edit->selectedText();
                // Moves the focus off the first control, which gives the second opening something
                // to put right. The About box is let off the check that follows, as Tab may leave
                // its focus where it is.
                PressKey(Qt::Key_Tab);
                QVERIFY(Focused()->objectName() != focused || dialog == "AboutBox");
                PressKey(Qt::Key_Escape);
            },
            [&](QWidget* modal) { return modal->objectName() == dialog; });
        Press(opener);
        QVERIFY(!DialogNamed(dialog)->isVisible());
        // Compared out here because a failing check inside the lambda returns from the lambda
        // only, not from the test.
        QCOMPARE(focused, control);
        QCOMPARE(selection, selected);
        // Back on the main window, its focus where it was.
        QVERIFY(GiveFocusBack(Form1));
        QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdClose));
    }
}

void TestKeyboard::typingReplacesTheOpeningText_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");

    QTest::newRow("Edit watch") << "Ctrl+W"
                                << "frmEditWatch";
    QTest::newRow("Preferences") << "Ctrl+P"
                                 << "frmSettings";
}

void TestKeyboard::typingReplacesTheOpeningText()
{
    QFETCH(QString, opener);
    QFETCH(QString, dialog);

    // Twice: the second opening must select the text as the first did.
    for (const char* typed : {"30", "45"}) {
        QVERIFY(GiveFocusBack(Form1));
        ModalDriver driver(
            [&](QWidget* modal) {
                QVERIFY(WaitForFocusIn(modal));
                // Nothing is selected by the test first. Were the opening text not selected by the
                // dialog, the typed digits would join it: "60" and "30" would give four digits
                // instead of "30".
                TypeText(QString::fromLatin1(typed));
                Press(QStringLiteral("Return"));
                QTRY_VERIFY(!modal->isVisible());
            },
            [&](QWidget* modal) { return modal->objectName() == dialog; });
        Press(opener);
        if (dialog == QLatin1String("frmSettings")) {
            QCOMPARE(State.CountInterval, QByteArray(typed).toUShort());
            // The sixth line of the settings file holds the interval. Splitting on the line feed
            // leaves the carriage return at the end of the line, so it belongs to the expected
            // value.
            QCOMPARE(program_->SettingsFile().split('\n').value(5), QByteArray(typed) + '\r');
        } else {
            QCOMPARE(Form1->Watches().Row(1).Description, QByteArray(typed));
            // The quotes and commas on both sides make this match a whole field, not digits that
            // happen to stand inside a path.
            QVERIFY(program_->SettingsFile().contains(",\"" + QByteArray(typed) + "\","));
        }
    }
}

void TestKeyboard::mainWindowMnemonics_data()
{
    QTest::addColumn<QStringList>("keys");
    // The first word picks the check and the rest is its argument: "dialog frmAddFiles" splits
    // into "dialog" and "frmAddFiles", while "removed" has no argument.
    QTest::addColumn<QString>("effect");

    // The menus' titles against the buttons: F, E, H and C, A, R, O.
    QTest::newRow("Alt+F opens File") << QStringList{"Alt+F"} << "menu File1";
    QTest::newRow("Alt+E opens Edit") << QStringList{"Alt+E"} << "menu Edit1";
    QTest::newRow("Alt+H opens Help") << QStringList{"Alt+H"} << "menu Help1";
    QTest::newRow("Alt+C: Close") << QStringList{"Alt+C"} << "closed";
    QTest::newRow("Alt+A: Add") << QStringList{"Alt+A"} << "dialog frmAddFiles";
    QTest::newRow("Alt+R: Remove") << QStringList{"Alt+R"} << "removed";
    QTest::newRow("Alt+O: Count now") << QStringList{"Alt+O"} << "counted";
    // The items of each menu, by their letters once it is open.
    QTest::newRow("Alt+F, A: Add watch") << QStringList{"Alt+F", "A"} << "dialog frmAddFiles";
    QTest::newRow("Alt+F, R: Remove watch") << QStringList{"Alt+F", "R"} << "removed";
    QTest::newRow("Alt+F, X: Exit") << QStringList{"Alt+F", "X"} << "closed";
    QTest::newRow("Alt+E, P: Preferences") << QStringList{"Alt+E", "P"} << "dialog frmSettings";
    QTest::newRow("Alt+E, W: Watch") << QStringList{"Alt+E", "W"} << "dialog frmEditWatch";
    // Del comes first so that there is something to undo: it takes A off the list, and Undo must
    // bring it back as row 1.
    QTest::newRow("Alt+E, U: Undo") << QStringList{"Del", "Alt+E", "U"} << "restored";
    QTest::newRow("Alt+H, A: About") << QStringList{"Alt+H", "A"} << "dialog AboutBox";
}

void TestKeyboard::mainWindowMnemonics()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, effect);

    QString opened;
    // No name filter is passed, so a dialog that the row does not expect can be noted as well; the
    // last check of the test relies on that.
    ModalDriver driver([&](QWidget* modal) { opened = modal->objectName(); });
    for (const QString& key : keys)
        Press(key);

    const QString what = effect.section(' ', 0, 0);
    const QString name = effect.section(' ', 1);
    if (what == QLatin1String("menu")) {
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), name);
        PressKey(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    } else if (what == QLatin1String("dialog")) {
        QTRY_COMPARE(opened, name);
    } else if (what == QLatin1String("removed")) {
        // A was selected, so B is the one left and moves up to row 1.
        QTRY_COMPARE(Form1->Watches().WatchCount(), 1);
        QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("B"));
    } else if (what == QLatin1String("restored")) {
        QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
        QCOMPARE(Form1->Watches().Row(1).Description, QByteArray("A"));
    } else if (what == QLatin1String("counted")) {
        // A pass at once: each watch shows its walk and its total again.
        QTRY_COMPARE(program_->log->texts[2].size(), 4);
        // Two texts from the first pass and two from this one make four. B holds one file of 10
        // bytes, hence the total.
        QCOMPARE(program_->log->texts[2].last(), QByteArray("10"));
    } else {
        // An effect word that matches no branch above ends up here and fails, so a misspelt data
        // row can't pass unnoticed.
        QCOMPARE(what, QStringLiteral("closed"));
        QTRY_VERIFY(!Form1->isVisible());
        QVERIFY(State.Closing);
    }
    QVERIFY(opened.isEmpty() || what == QLatin1String("dialog"));
}

void TestKeyboard::dialogMnemonics_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("keys");
    // One of three forms: "pending N" for a dialog that stays open with N rows, "Tag N" for one
    // that closes with that result, and "closed" for one that has no tag to compare.
    QTest::addColumn<QString>("effect");

    // Add, Remove, Ok and Cancel each have a letter of their own.
    QTest::newRow("Add: Alt+A adds") << "Ins"
                                     << "frmAddFiles" << QStringList{"Alt+A"} << "pending 1";
    // The same folder is added three times and one row is removed, 3 - 1 = 2, so the pending list
    // must take duplicates.
    QTest::newRow("Add: Alt+R removes")
        << "Ins"
        << "frmAddFiles" << QStringList{"Alt+A", "Alt+A", "Alt+A", "Alt+R"} << "pending 2";
    QTest::newRow("Add: Alt+O") << "Ins"
                                << "frmAddFiles" << QStringList{"Alt+A", "Alt+O"} << "Tag 1";
    QTest::newRow("Add: Alt+C") << "Ins"
                                << "frmAddFiles" << QStringList{"Alt+A", "Alt+C"} << "Tag 0";
    QTest::newRow("Edit: Alt+O") << "Ctrl+W"
                                 << "frmEditWatch" << QStringList{"Alt+O"} << "Tag 1";
    QTest::newRow("Edit: Alt+C") << "Ctrl+W"
                                 << "frmEditWatch" << QStringList{"Alt+C"} << "Tag 0";
    QTest::newRow("Preferences: Alt+O") << "Ctrl+P"
                                        << "frmSettings" << QStringList{"Alt+O"} << "Tag 1";
    QTest::newRow("Preferences: Alt+C") << "Ctrl+P"
                                        << "frmSettings" << QStringList{"Alt+C"} << "Tag 0";
    QTest::newRow("About: Alt+O") << "F1"
                                  << "AboutBox" << QStringList{"Alt+O"} << "closed";
}

void TestKeyboard::dialogMnemonics()
{
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(QStringList, keys);
    QFETCH(QString, effect);

    // "pending 2" gives 2; -1 marks the rows whose keys must close the dialog.
    const int pending =
        effect.startsWith(QLatin1String("pending")) ? effect.section(' ', 1).toInt() : -1;
    bool closedByKeys = false;
    // Starts at a value no data row expects, so the comparison fails if the driver's lambda never
    // gets as far as counting.
    int pendingRows = -1;
    ModalDriver driver(
        [&](QWidget* modal) {
            QVERIFY(WaitForFocusIn(modal));
            for (const QString& key : keys)
                Press(key);
            if (pending >= 0) {
                pendingRows = frmAddFiles->PendingRowCount();
                // Adding and removing pending rows must leave the dialog open.
                QVERIFY(modal->isVisible());
            } else {
                QTRY_VERIFY(!modal->isVisible());
                // Reached only when the wait above succeeds, since a failed QTRY_VERIFY leaves the
                // lambda. The flag therefore tells a dialog closed by its keys from one that went
                // away later.
                closedByKeys = true;
            }
        },
        [&](QWidget* modal) { return modal->objectName() == dialog; });
    Press(opener);
    QDialog* opened = DialogNamed(dialog);
    QVERIFY(!opened->isVisible());

    if (pending >= 0) {
        QCOMPARE(pendingRows, pending);
        return;
    }
    QVERIFY(closedByKeys);
    if (effect.startsWith(QLatin1String("Tag")))
        QCOMPARE(TagOf(opened), effect.section(' ', 1).toInt());
    // Ok in the Add dialog makes the pending row a watch; no other way does.
    if (dialog == QLatin1String("frmAddFiles"))
        QCOMPARE(Form1->Watches().WatchCount(), effect == QLatin1String("Tag 1") ? 3 : 2);
}

BYTETALLY_TEST_MAIN(TestKeyboard)
#include "tst_Keyboard.moc"
