// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

#include <algorithm>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

namespace {

// Opens Preferences by its key, as the user does, with `handle` driving it
// once the focus is in it.
void OpenPreferences(const std::function<void()>& handle)
{
    // The driver must exist before the key goes out: the call that sends Ctrl+P comes back only
    // once the dialog is closed, so everything done to the dialog happens inside this callback.
    ModalDriver driver(
        [&](QWidget*) {
            // A failed check in a lambda leaves only that lambda. Here it skips `handle`, and the
            // calling test carries on to its own checks.
            QVERIFY(WaitForFocusIn(frmSettings));
            handle();
        },
        [](QWidget* modal) { return modal == frmSettings; });
    // The shortcut is sent only once the main window has the focus again, which matters when a
    // test opens the dialog a second time.
    QVERIFY(GiveFocusBack(Form1));
    PressKey(Qt::Key_P, Qt::ControlModifier);
    // Callers read the stored interval and the settings file right after this function, so the
    // dialog has to be gone by now.
    QVERIFY(!frmSettings->isVisible());
}

} // namespace

// Drives the Preferences dialog with keys, clicks, paste and drop, against a fresh program for
// each data row. The handlers passed to OpenPreferences mostly copy what they see into locals, and
// the test compares those after the dialog has closed. A mismatch then fails the test function
// itself and not just the lambda.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void okTakesOnlyIntervalsInBounds_data();
    void okTakesOnlyIntervalsInBounds();
    void typedCharactersOtherThanDigitsNeverArrive_data();
    void typedCharactersOtherThanDigitsNeverArrive();
    void pasteTakesOnlyDigits_data();
    void pasteTakesOnlyDigits();
    void dropTakesOnlyDigits_data();
    void dropTakesOnlyDigits();
    void selectAllAndCopyWork_data();
    void selectAllAndCopyWork();
    void cancelKeepsTheIntervalAndTheFile();
    void driverClosesWhatItsHandlerLeftOpen();

private:
    std::unique_ptr<RunningProgram> program_;
};

void TestPreferences::init()
{
    program_ = std::make_unique<RunningProgram>();
    // The 60 is the interval that the tests later find in the box, in State and in the settings
    // file.
    program_->Start({}, 60);
}

void TestPreferences::cleanup()
{
    // Without this, init() would construct the next program while the old one still existed, since
    // make_unique runs before the assignment releases the old pointer.
    program_.reset();
}

void TestPreferences::okTakesOnlyIntervalsInBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("stored"); // 0: refused with the message

    QTest::newRow("empty") << "" << true << 0;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("1") << "1" << true << 1;
    // The zeros must not reach the file: its line is compared with "60", not "00060".
    QTest::newRow("60 with leading zeros") << "00060" << true << 60;
    QTest::newRow("65000") << "65000" << true << 65000;
    // 65001 still fits a quint16, whose maximum is 65535, so only the bound can refuse it.
    QTest::newRow("65001") << "65001" << true << 0;
    // Twenty nines exceed 64 bits as well; the row fails if the number wraps or is cut to
    // something within bounds.
    QTest::newRow("past 32 bits") << "99999999999999999999" << true << 0;
    QTest::newRow("pasted non-digit") << "12a" << false << 0;
    // 5 alone would be in bounds, so this row fails if the blank is skipped while the number is
    // read.
    QTest::newRow("pasted blank") << " 5" << false << 0;
}

void TestPreferences::okTakesOnlyIntervalsInBounds()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(int, stored);

    // Declared outside the handler so that it is in place when the OK click raises the message,
    // and can still be read after the dialog is gone.
    BoxAnswerer message;
    bool stayedOpen = false;
    OpenPreferences([&] {
        QLineEdit* box = frmSettings->EditInterval;
        QCOMPARE(box->text(), QStringLiteral("60"));
        // The box opens with its text selected: typing replaces it.
        if (!typed)
            box->setText(text); // as text that came by no key would
        else if (text.isEmpty())
            PressKey(Qt::Key_Delete);
        else
            TypeText(text);
        // Makes sure the text arrived before OK is clicked. The empty row needs the Delete key for
        // this, as typing nothing would leave the selected "60" in place.
        QCOMPARE(box->text(), text);
        QTest::mouseClick(frmSettings->Button3, Qt::LeftButton);
        // Still visible after OK means the text was refused. The dialog is then cancelled, so that
        // nothing is stored and OpenPreferences can return.
        if (frmSettings->isVisible()) {
            stayedOpen = box->text() == text;
            QTest::mouseClick(frmSettings->Button4, Qt::LeftButton);
        }
    });

    // 0 can serve as the marker for a refusal because it is itself out of bounds and so is never a
    // stored value.
    if (stored == 0) {
        QVERIFY(message.seen);
        QCOMPARE(message.title, QStringLiteral("Interval outside bounds"));
        QCOMPARE(message.text, QStringLiteral("The interval must be between 1 and 65,000 seconds"));
        QCOMPARE(message.icon, int(QMessageBox::NoIcon));
        QVERIFY(message.okOnly);
        QVERIFY2(stayedOpen, "the dialog must stay open with the text unchanged");
        QCOMPARE(State.CountInterval, quint16(60));
        // The interval is the sixth line. Splitting at '\n' leaves the '\r' of each line ending in
        // place, and value(5) gives an empty array if the file is shorter, which fails the
        // comparison.
        QCOMPARE(program_->SettingsFile().split('\n').value(5), QByteArray("60\r"));
    } else {
        QVERIFY(!message.seen);
        QCOMPARE(State.CountInterval, quint16(stored));
        QCOMPARE(program_->SettingsFile().split('\n').value(5), QByteArray::number(stored) + '\r');
    }
}

void TestPreferences::typedCharactersOtherThanDigitsNeverArrive_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letters") << "1a2B3"
                             << "123";
    QTest::newRow("minus and blanks") << "-4 5"
                                      << "45";
    QTest::newRow("punctuation") << "6.7,8;"
                                 << "678";
    // Both escapes are decimal digits in Unicode, so a filter built on QChar::isDigit would let
    // them in. Only 0 to 9 may pass.
    QTest::newRow("other digits") << "9\u0663\uff11"
                                  << "9";
}

void TestPreferences::typedCharactersOtherThanDigitsNeverArrive()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    QString seen;
    OpenPreferences([&] {
        // The first digit replaces the selected "60".
        TypeText(typed);
        seen = frmSettings->EditInterval->text();
        // Backspace is a character the box takes.
        PressKey(Qt::Key_Backspace);
        seen += '|' + frmSettings->EditInterval->text();
        PressKey(Qt::Key_Escape);
    });
    // For "1a2B3" this is "123|12": the text after typing, then after one Backspace.
    QCOMPARE(seen, shown + '|' + shown.chopped(1));
}

void TestPreferences::pasteTakesOnlyDigits_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("atTheEnd"); // else over the selected "60"
    QTest::addColumn<QString>("shown");

    struct Case
    {
        const char* name;
        QString clipboard;
        bool atTheEnd;
        QString shown;
    };
    // One wrong character refuses the whole paste: "12a" leaves "60" and does not become "12".
    // With the cursor at the end, "5" gives "605".
    const Case cases[] = {
        {"digits", "125", false, "125"},
        {"leading zeros", "007", false, "007"},
        {"digits after the text", "5", true, "605"},
        {"a letter among digits", "12a", false, "60"},
        {"a letter after the text", "x", true, "60"},
        {"a leading blank", " 5", false, "60"},
        {"a trailing line break", "5\n", false, "60"},
        {"a minus sign", "-5", false, "60"},
        {"another script's digit", "\u0663", false, "60"},
    };
    // The first two routes double as the key sequences handed to PressKeys. Three routes by nine
    // cases make 27 rows.
    for (const char* route : {"Ctrl+V", "Shift+Ins", "the box's menu"})
        for (const Case& c : cases)
            QTest::addRow("%s, %s", route, c.name)
                << QString::fromLatin1(route) << c.clipboard << c.atTheEnd << c.shown;
}

void TestPreferences::pasteTakesOnlyDigits()
{
    QFETCH(QString, route);
    QFETCH(QString, clipboard);
    QFETCH(bool, atTheEnd);
    QFETCH(QString, shown);

    QGuiApplication::clipboard()->setText(clipboard);
    // Rows that expect an unchanged "60" would pass for the wrong reason if the clipboard had not
    // taken the text.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QString seen;
    OpenPreferences([&] {
        QLineEdit* box = frmSettings->EditInterval;
        QCOMPARE(box->selectedText(), QStringLiteral("60"));
        // End also drops the selection, so the paste adds to "60" and does not replace it.
        if (atTheEnd)
            PressKeys(QStringLiteral("End"));
        if (route != QLatin1String("the box's menu")) {
            PressKeys(route);
        } else {
            // The Menu key on the box opens its own edit menu.
            const QPoint at = box->rect().center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, at, box->mapToGlobal(at));
            QApplication::sendEvent(box, &request);
            QMenu* menu = nullptr;
            // Polls until the popup is up. The cast gives null for a popup that is not a menu, and
            // the check then fails before `menu` is used.
            QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
            // Paste, by its mnemonic.
            const QList<QAction*> items = menu->actions();
            // The item must be present and enabled, or pressing P would paste nothing and the
            // refusal rows would prove nothing. Only the start of the text is compared, as a
            // shortcut may follow it.
            QVERIFY(std::any_of(items.begin(), items.end(), [](const QAction* item) {
                return item->text().startsWith(QLatin1String("&Paste")) && item->isEnabled();
            }));
            PressKey(Qt::Key_P);
            // The menu has to be gone before Escape is pressed below, or the key would go to the
            // menu and not to the dialog.
            QTRY_VERIFY(!QApplication::activePopupWidget());
        }
        seen = box->text();
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(seen, shown);
    // Escape discards even an accepted paste such as "125".
    QCOMPARE(State.CountInterval, quint16(60));
}

void TestPreferences::dropTakesOnlyDigits_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("shown");

    QTest::newRow("digits") << "125"
                            << "60125";
    QTest::newRow("a letter among digits") << "12a"
                                           << "60";
    QTest::newRow("a blank") << "5 "
                             << "60";
}

void TestPreferences::dropTakesOnlyDigits()
{
    QFETCH(QString, dropped);
    QFETCH(QString, shown);

    QString seen;
    OpenPreferences([&] {
        QLineEdit* box = frmSettings->EditInterval;
        // Text dragged from another program, dropped after the box's text.
        QMimeData text;
        text.setText(dropped);
        // Three pixels from the right edge is past the end of the short text, so the drop lands
        // after it: "60" and "125" give "60125".
        const QPointF at(box->width() - 3, box->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        // Checked for every row: even text with a letter is accepted on entering, and the refusal
        // comes only at the drop.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        seen = box->text();
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(seen, shown);
}

void TestPreferences::selectAllAndCopyWork_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("select all") << QStringList{"End", "Ctrl+A"} << "60"
                                << "60"
                                << "9";
    QTest::newRow("select all, then a digit replaces it")
        << QStringList{"End", "Ctrl+A", "7"} << "7"
        << ""
        << "9";
    QTest::newRow("copy") << QStringList{"End", "Ctrl+A", "Ctrl+C"} << "60"
                          << "60"
                          << "60";
    QTest::newRow("cut is refused") << QStringList{"Ctrl+X"} << "60"
                                    << "60"
                                    << "9";
    // The typed 5 replaced "60"; a working undo would bring "60" back.
    QTest::newRow("undo is refused") << QStringList{"5", "Ctrl+Z"} << "5"
                                     << ""
                                     << "9";
}

void TestPreferences::selectAllAndCopyWork()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, shown);
    QFETCH(QString, selected);
    QFETCH(QString, clipboard);

    // A known value that no row copies: finding "9" afterwards shows that the keys left the
    // clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    QString seen;
    QString seenSelected;
    OpenPreferences([&] {
        for (const QString& key : keys)
            PressKeys(key);
        seen = frmSettings->EditInterval->text();
        seenSelected = frmSettings->EditInterval->selectedText();
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(seen, shown);
    QCOMPARE(seenSelected, selected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void TestPreferences::cancelKeepsTheIntervalAndTheFile()
{
    const QByteArray before = program_->SettingsFile();
    OpenPreferences([] {
        TypeText(QStringLiteral("5"));
        QCOMPARE(frmSettings->EditInterval->text(), QStringLiteral("5"));
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(State.CountInterval, quint16(60));
    QCOMPARE(program_->SettingsFile(), before);
    QCOMPARE(frmSettings->Tag, 0);

    // The next opening shows the stored interval, not what was typed.
    QString shown;
    // No init() runs between the two openings, so a "5" left in the box would show here.
    OpenPreferences([&] {
        shown = frmSettings->EditInterval->text();
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(shown, QStringLiteral("60"));
}

void TestPreferences::driverClosesWhatItsHandlerLeftOpen()
{
    // A handler that stops early, as a failed check does, must not leave
    // the dialog holding the test until its time limit.
    bool handled = false;
    // This handler presses nothing, so the visibility check in OpenPreferences can pass only if
    // the driver closes the dialog itself.
    OpenPreferences([&] { handled = true; });
    QVERIFY(handled);
    QVERIFY(!frmSettings->isVisible());
    QCOMPARE(frmSettings->Tag, 0);
    QCOMPARE(State.CountInterval, quint16(60));
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
BYTETALLY_TEST_MAIN(TestPreferences)
#include "tst_Preferences.moc"
