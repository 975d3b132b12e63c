// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramState.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Opens Preferences by its key, as the user does, with `handle` driving it
// once the focus is in it.
void OpenPreferences(const std::function<void()>& handle)
{
    // The driver must exist before the key press, which returns only when the dialog has closed.
    // It answers frmSettings alone, so a message box opened on top of it is left to the test's
    // BoxAnswerer.
    ModalDriver driver(
        [&](QWidget*) {
            // Keys go to the widget with the focus, so typing has to wait for it. If the focus
            // does not come, QVERIFY leaves this function and the handler does not run.
            QVERIFY(WaitForFocusIn(frmSettings));
            handle();
        },
        [](QWidget* modal) { return modal == frmSettings; });
    // Matters when a test opens Preferences twice: Ctrl+P must reach the main window again after
    // the first dialog.
    QVERIFY(GiveFocusBack(Form1));
    PressKey(Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!frmSettings->isVisible());
}

} // namespace

// Opens Preferences from the keyboard and checks which intervals it accepts, which typed
// characters reach its box, and what cancelling leaves behind. Every test gets a new program with
// no watches and an interval of 60, and works through OpenPreferences, which runs a handler inside
// the dialog and returns after it has closed. Results are read from State.CountInterval and the
// settings file, the running value and the saved one.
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
    void cancelKeepsTheIntervalAndTheFile();
    void driverClosesWhatItsHandlerLeftOpen();

private:
    std::unique_ptr<RunningProgram> program_;
};

void TestPreferences::init()
{
    program_ = std::make_unique<RunningProgram>();
    program_->Start({}, 60);
}

void TestPreferences::cleanup()
{
    // Ends the program here because assigning a new one in init() would build it before destroying
    // the old, and two would exist at once.
    program_.reset();
}

void TestPreferences::okTakesOnlyIntervalsInBounds_data()
{
    QTest::addColumn<QString>("text");
    // False for texts that typing cannot produce, since the box drops typed non-digits; the test
    // sets those directly.
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("stored"); // 0: refused with the message

    QTest::newRow("empty") << "" << true << 0;
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("60 with leading zeros") << "00060" << true << 60;
    QTest::newRow("65000") << "65000" << true << 65000;
    // The first value past the upper bound; the row before is the last one accepted.
    QTest::newRow("65001") << "65001" << true << 0;
    // Too large even for 64 bits. It must be refused, not wrapped round to a number that happens
    // to lie in bounds.
    QTest::newRow("past 32 bits") << "99999999999999999999" << true << 0;
    QTest::newRow("pasted non-digit") << "12a" << false << 0;
    QTest::newRow("pasted blank") << " 5" << false << 0;
}

void TestPreferences::okTakesOnlyIntervalsInBounds()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);
    QFETCH(int, stored);

    // Must exist before the button is clicked, because the message box opens inside the click and
    // holds it until answered.
    BoxAnswerer message;
    bool stayedOpen = false;
    OpenPreferences([&] {
        QLineEdit* box = frmSettings->EditInterval;
        QCOMPARE(box->text(), QStringLiteral("60"));
        // The box opens with its text selected: typing replaces it.
        if (!typed)
            box->setText(text); // as a paste from the box's own menu would
        else if (text.isEmpty())
            PressKey(Qt::Key_Delete);
        else
            TypeText(text);
        QCOMPARE(box->text(), text);
        QTest::mouseClick(frmSettings->Button3, Qt::LeftButton);
        // A refused text leaves the dialog open. The text is compared first, and then the dialog
        // is dismissed so that OpenPreferences can return.
        if (frmSettings->isVisible()) {
            stayedOpen = box->text() == text;
            QTest::mouseClick(frmSettings->Button4, Qt::LeftButton);
        }
    });

    if (stored == 0) {
        QVERIFY(message.seen);
        QCOMPARE(message.title, QStringLiteral("Interval outside bounds"));
        QCOMPARE(message.text, QStringLiteral("The interval must be between 1 and 65,000 seconds"));
        QCOMPARE(message.icon, int(QMessageBox::NoIcon));
        QVERIFY(message.okOnly);
        QVERIFY2(stayedOpen, "the dialog must stay open with the text unchanged");
        QCOMPARE(State.CountInterval, quint16(60));
        // The interval is on the sixth line, index 5. Lines end in CR LF, so splitting at '\n'
        // leaves the '\r' on each piece.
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
    // An Arabic-Indic three and a fullwidth one count as digits in Unicode, but the box takes only
    // 0 to 9.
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
        // Joins the text before and after Backspace. Typing "1a2B3" gives "123", then "12", so the
        // whole is "123|12".
        seen += '|' + frmSettings->EditInterval->text();
        PressKey(Qt::Key_Escape);
    });
    QCOMPARE(seen, shown + '|' + shown.chopped(1));
}

void TestPreferences::cancelKeepsTheIntervalAndTheFile()
{
    // Kept whole, so that the later comparison covers every byte of the file and not just the
    // interval's line.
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
    OpenPreferences([&] { handled = true; });
    QVERIFY(handled);
    QVERIFY(!frmSettings->isVisible());
    QCOMPARE(frmSettings->Tag, 0);
    // Being closed by the driver counts as cancelling, so the interval keeps its value.
    QCOMPARE(State.CountInterval, quint16(60));
}

BYTETALLY_TEST_MAIN(TestPreferences)
#include "tst_Preferences.moc"
