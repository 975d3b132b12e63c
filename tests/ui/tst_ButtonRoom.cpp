// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ButtonOption.h"
#include "support/EveryWindow.h"
#include "support/TestMain.h"

#include <memory>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QtTest>

namespace {

// What the button shows of its caption: the mnemonic's marker left out.
QString Shown(QString caption)
{
    // Removes each ampersand that is not followed by another one, so "&Add" becomes "Add" and "A
    // && B" becomes "A & B", the text as it is drawn.
    return caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

} // namespace

// Every push button of every window, in English and in German: its caption, as wide as the font
// draws it, keeps the style's margin on both sides inside the room the style gives the button's
// contents.
class TestButtonRoom : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, then its partner
    // runs once for each row.
    void captionKeepsAMargin_data();
    void captionKeepsAMargin();
    void buttonRowKeepsApart_data();
    void buttonRowKeepsApart();

private:
    // Installs the program's own translation into `language`, as it is
    // built into the program; English is the source's.
    static std::unique_ptr<QTranslator> Translate(const QString& language);
};

// The caller owns the result and must hold it while the windows are in use: destroying a
// QTranslator also takes it out of the application, which leaves the next row to start without it.
std::unique_ptr<QTranslator> TestButtonRoom::Translate(const QString& language)
{
    // A null pointer is the normal result here: with nothing installed, the source texts show.
    if (language == QLatin1String("en"))
        return {};
    auto translator = std::make_unique<QTranslator>();
    // Stops the whole run on failure, since the German rows would otherwise measure English
    // captions and could pass.
    if (!translator->load(QStringLiteral(":/translations/bytetally_") + language) ||
        !QCoreApplication::installTranslator(translator.get()))
        qFatal("no translation into %s", qPrintable(language));
    return translator;
}

void TestButtonRoom::captionKeepsAMargin_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    // Object names such as Button1 recur across windows, so a button is found by window and name
    // together. The 23 buttons listed here make 46 rows over the two languages.
    const QList<std::pair<const char*, QStringList>> buttons{
        {"main window", {"cmdClose", "cmdAdd", "cmdEdit", "cmdRemove", "cmdCountNow"}},
        {"Add", {"Button3", "Button4", "Button1", "Button2"}},
        {"Edit watch", {"Button1", "Button2"}},
        {"Preferences", {"Button3", "Button4"}},
        {"About", {"OKButton"}},
        {"History", {"cmdKeep", "cmdClose"}},
        {"History kept", {"cmdExport", "cmdClose"}},
        {"Watch options",
         {"cmdAddPattern", "cmdEditPattern", "cmdRemovePattern", "Button1", "Button2"}},
    };
    for (const char* language : {"en", "de"})
        for (const auto& [window, names] : buttons)
            for (const QString& name : names)
                QTest::addRow("%s, %s, %s", language, window, qPrintable(name))
                    << QString::fromLatin1(language) << QString::fromLatin1(window) << name;
}

void TestButtonRoom::captionKeepsAMargin()
{
    QFETCH(QString, language);
    QFETCH(QString, window);
    QFETCH(QString, button);
    const std::unique_ptr<QTranslator> translator = Translate(language);
    // Set only once the button has been found inside the callback.
    bool seen = false;
    EveryWindow::Visit(window, [&](QWidget* shown) {
        auto* push = shown->findChild<QPushButton*>(button);
        QVERIFY2(push, qPrintable(button));
        seen = true;
        const QStyleOptionButton option = ButtonOption(push);
        const QRect contents =
            push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        const int margin = push->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, push);
        const int text = push->fontMetrics().horizontalAdvance(Shown(push->text()));
        // The margin is added once, as the total for both sides: a 60 pixel text with a margin of
        // 6 needs 66 pixels of contents, and exactly 66 passes.
        QVERIFY2(text + margin <= contents.width(),
                 qPrintable(QStringLiteral("\"%1\" is %2 pixels wide, with its margin %3; the "
                                           "button (%4 wide) has %5 for its contents")
                                .arg(Shown(push->text()))
                                .arg(text)
                                .arg(text + margin)
                                .arg(push->width())
                                .arg(contents.width())));
    });
    // Without this check a row whose callback never ran would pass with nothing measured.
    QVERIFY(seen);
}

void TestButtonRoom::buttonRowKeepsApart_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("de") << "de";
}

void TestButtonRoom::buttonRowKeepsApart()
{
    QFETCH(QString, language);
    const std::unique_ptr<QTranslator> translator = Translate(language);
    EveryWindow::Visit(QStringLiteral("main window"), [&](QWidget* shown) {
        auto* window = qobject_cast<QMainWindow*>(shown);
        QVERIFY(window);
        // At its smallest, where the row is tightest.
        window->resize(10, 10);
        // The order matters: each name is compared with the one before it, so the list must run
        // from left to right as the widgets stand in the window.
        QStringList row{"cmdAdd",      "cmdEdit",         "cmdRemove",
                        "cmdCountNow", "lblActiveSignal", "cmdClose"};
        for (qsizetype i = 1; i < row.size(); ++i) {
            const auto* left = window->findChild<QWidget*>(row[i - 1]);
            const auto* right = window->findChild<QWidget*>(row[i]);
            QVERIFY(left && right);
            // QRect::right() is the last pixel inside the widget: one at x 10 that is 50 wide ends
            // at 59, so a neighbour at 60 passes and one at 59 fails. Both positions are relative
            // to the parent, so the comparison needs widgets that share one.
            QVERIFY2(left->geometry().right() < right->x(),
                     qPrintable(QStringLiteral("%1 ends at %2, %3 starts at %4")
                                    .arg(row[i - 1])
                                    .arg(left->geometry().right())
                                    .arg(row[i])
                                    .arg(right->x())));
        }
    });
}

BYTETALLY_TEST_MAIN(TestButtonRoom)
#include "tst_ButtonRoom.moc"
