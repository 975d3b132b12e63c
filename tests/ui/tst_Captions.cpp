// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "app/Translations.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "watchlist/WatchList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QtTest>
#include <QValueAxis>

// Every text the windows show that is the program's own (not a folder, a
// description or a count), one line each:
//   window <TAB> object <TAB> what <TAB> text
// collected from the real windows under the locale the test is started in,
// and compared byte for byte with captions-en.txt under an English or the C
// locale. Under a German one the same list must be German, and every text
// must fit its control.
namespace {

QString Escaped(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// The window a widget belongs to; a menu pops up as a window of its own but
// belongs to the window it was made for.
QWidget* OwningWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    while (qobject_cast<QMenu*>(window) && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

// Widgets that show the user's data or a moving picture, not a caption.
bool ShowsData(const QWidget* widget)
{
    static const QStringList names{"lblActiveSignal", "DriveComboBox1", "DirectoryListBox1",
                                   "cmbWatch",        "edtBeskrivelse", "EditInterval"};
    return names.contains(widget->objectName()) || widget->inherits("PathLabel");
}

// The width a caption takes on screen, its mnemonic's marker left out.
int TextWidth(const QFont& font, QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return QFontMetrics(font).horizontalAdvance(text);
}

// The room a push button has for its caption: all of it inside its frame.
int ButtonTextRoom(const QPushButton* button)
{
    return button->width() -
           2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// A caption on one line in a control of fixed width.
struct Fit
{
    int line;
    QFont font;
    int room;
};

class Captions
{
public:
    Captions(const QString& temporary) : temporary_(temporary) {}

    void Collect(QWidget* window)
    {
        window_ = window->objectName().isEmpty()
                      ? QString::fromLatin1(window->metaObject()->className())
                      : window->objectName();
        Add(window, "title", window->windowTitle());
        // The keys Alt+letter reaches at once: the menu bar's, the buttons'
        // and the labels' that lead to a field.
        QStringList windowKeys;
        if (auto* main = qobject_cast<QMainWindow*>(window))
            for (QAction* menu : main->menuBar()->actions()) {
                Add(menu->menu(), "menu", menu->text());
                windowKeys << menu->text();
            }
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (OwningWindow(widget) != window || ShowsData(widget))
                continue;
            // A menu pops up only when asked for; Qt's own menu for the menu
            // bar's overflow holds the same items once more, as many as do
            // not fit. Other widgets count while the window shows them.
            if (qobject_cast<QMenu*>(widget) ? widget->objectName().isEmpty()
                                             : !widget->isVisibleTo(window))
                continue;
            Add(widget, "tooltip", widget->toolTip());
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                Add(widget, "text", label->text());
                if (label->buddy())
                    windowKeys << label->text();
                // A label that does not wrap shows its text on one line of
                // its own width.
                if (!label->wordWrap() && label->pixmap().isNull() && !label->text().isEmpty())
                    fits.append(
                        {int(lines.size()) - 1, label->font(), label->contentsRect().width()});
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                Add(widget, "text", button->text());
                windowKeys << button->text();
                if (auto* push = qobject_cast<QPushButton*>(button);
                    push && !push->text().isEmpty())
                    fits.append({int(lines.size()) - 1, push->font(), ButtonTextRoom(push)});
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                Add(widget, "placeholder", edit->placeholderText());
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i)
                    Add(widget, "item", combo->itemText(i));
            else if (auto* menu = qobject_cast<QMenu*>(widget)) {
                QStringList menuKeys;
                for (QAction* action : menu->actions()) {
                    Add(action, "action", action->text());
                    menuKeys << action->text();
                }
                CheckKeys(menu->objectName(), menuKeys);
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
                Headers(view);
            else if (auto* chart = qobject_cast<QChartView*>(widget))
                for (QAbstractAxis* axis : chart->chart()->axes())
                    Add(axis, "axis", axis->titleText());
        }
        CheckKeys(window_, windowKeys);
    }

    void CollectBox(QMessageBox* box)
    {
        window_ = QStringLiteral("QMessageBox");
        Add(box, "title", box->windowTitle());
        Add(box, "text", box->text());
        for (QAbstractButton* button : box->buttons())
            Add(box, "button", button->text());
    }

    // The watch grid's size column: the texts it shows for folders that are
    // missing.
    void SizeTexts(const QAbstractItemView* grid)
    {
        const QAbstractItemModel* model = grid->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text =
                model->index(row, WatchList::SizeColumn).data(Qt::DisplayRole).toString();
            Add(grid, "size", text);
        }
    }

    QStringList lines;
    // The captions of fixed width, and the letters two controls of one
    // window (or two items of one menu) have for their Alt key.
    QList<Fit> fits;
    QStringList clashes;

private:
    void CheckKeys(const QString& scope, const QStringList& texts)
    {
        QMap<QChar, QString> owners;
        for (const QString& text : texts) {
            const qsizetype amp = text.indexOf(u'&');
            if (amp < 0 || amp + 1 >= text.size())
                continue;
            const QChar key = text[amp + 1].toLower();
            if (owners.contains(key))
                clashes << scope + QStringLiteral(": ") + owners[key] + QStringLiteral(" and ") +
                               text;
            owners[key] = text;
        }
    }

    void Headers(const QAbstractItemView* view)
    {
        const QAbstractItemModel* model = view->model();
        const auto* table = qobject_cast<const QTableView*>(view);
        if (!model || !table)
            return;
        for (int column = 0; column < model->columnCount(); ++column)
            if (!table->isColumnHidden(column))
                Add(view, "header",
                    model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }

    void Add(const QObject* object, const char* what, QString text)
    {
        if (text.isEmpty())
            return;
        text.replace(temporary_, QStringLiteral("$DIR"));
        lines << window_ + u'\t' + object->objectName() + u'\t' + QString::fromLatin1(what) +
                     u'\t' + Escaped(text);
    }

    QString temporary_;
    QString window_;
};

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Which language the windows are expected in: the ctest entry says, so that
// a locale the program does not take up fails instead of passing as English.
enum class Expected
{
    English,
    German
};

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void captionsAreTodaysEnglish();
    void germanCaptions_data();
    void germanCaptions();
    void germanLeavesNoEnglishCaption();
    void germanCaptionsFit();
    void germanAltKeysAreUnique();
    void germanShortcutNames_data();
    void germanShortcutNames();
    void editButtonKey();
    void chartAxesFollowLocale();

private:
    // Opens every window in turn and collects its captions.
    void CollectAll(Captions& captions);
    bool Expects(Expected language);

    std::unique_ptr<RunningProgram> program_;
};

void TestCaptions::init()
{
    program_ = std::make_unique<RunningProgram>();
}

void TestCaptions::cleanup()
{
    program_.reset();
}

bool TestCaptions::Expects(Expected language)
{
    const QByteArray expected = qgetenv("BYTETALLY_CAPTIONS");
    if (expected != "english" && expected != "german")
        qFatal("BYTETALLY_CAPTIONS must be english or german");
    return (expected == "german") == (language == Expected::German);
}

void TestCaptions::CollectAll(Captions& captions)
{
    // Two watches whose folders are missing: their size texts are the
    // program's own, whenever a pass runs.
    program_->Start({"gone", "missing"});
    if (QTest::currentTestFailed())
        return;
    captions.Collect(Form1);
    captions.SizeTexts(Form1->StringGrid1);

    {
        bool seen = false;
        ModalDriver driver([&](QWidget* dialog) {
            seen = true;
            captions.Collect(dialog);
        });
        Form1->cmdAdd->click();
        QVERIFY2(seen, "the Add dialog did not open");
    }
    {
        bool seen = false;
        ModalDriver driver([&](QWidget* dialog) {
            seen = true;
            captions.Collect(dialog);
        });
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(0, 0));
        Form1->cmdEdit->click();
        QTRY_VERIFY2(seen, "the Edit dialog did not open");
    }
    {
        bool seen = false;
        bool boxSeen = false;
        ModalDriver driver([&](QWidget* dialog) {
            seen = true;
            captions.Collect(dialog);
            // An interval of 0 brings up the out-of-bounds box.
            ModalDriver boxDriver(
                [&](QWidget* box) {
                    boxSeen = true;
                    captions.CollectBox(static_cast<QMessageBox*>(box));
                },
                [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; });
            frmSettings->EditInterval->setText(QStringLiteral("0"));
            frmSettings->Button3->click();
        });
        Form1->Settings->trigger();
        QVERIFY2(seen, "Preferences did not open");
        QVERIFY2(boxSeen, "the interval box did not open");
    }
    {
        bool seen = false;
        ModalDriver driver([&](QWidget* dialog) {
            seen = true;
            captions.Collect(dialog);
        });
        Form1->About1->trigger();
        QVERIFY2(seen, "the About box did not open");
    }
    {
        bool seen = false;
        ModalDriver driver([&](QWidget* dialog) {
            seen = true;
            captions.Collect(dialog);
        });
        Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(0, 0));
        Form1->WatchOptions1->trigger();
        QVERIFY2(seen, "Watch options did not open");
    }

    Form1->History1->trigger();
    HistoryWindow* history = Form1->HistoryWindow1();
    QVERIFY(history && history->isVisible());
    captions.Collect(history);
    // Keeping history shows the chart and its figures instead of the offer.
    history->cmdKeep->click();
    QTRY_VERIFY(history->NoHistoryPanel->isHidden());
    captions.Collect(history);
    history->close();
}

void TestCaptions::captionsAreTodaysEnglish()
{
    if (!Expects(Expected::English))
        QSKIP("the windows are German under this locale");
    Captions captions(program_->cwd.path());
    CollectAll(captions);
    if (QTest::currentTestFailed())
        return;
    const QStringList& collected = captions.lines;
    // BYTETALLY_WRITE_CAPTIONS=FILE writes the list anew (after a change to
    // an English text).
    const QString write = qEnvironmentVariable("BYTETALLY_WRITE_CAPTIONS");
    if (!write.isEmpty()) {
        QFile file(write);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((collected.join(u'\n') + u'\n').toUtf8());
    }
    const QStringList expected = ReadLines(QStringLiteral(CAPTIONS_FILE));
    QVERIFY2(!expected.isEmpty(), CAPTIONS_FILE " is missing or empty");
    for (int i = 0; i < qMin(collected.size(), expected.size()); ++i)
        QCOMPARE(collected[i].toUtf8(), expected[i].toUtf8());
    QCOMPARE(collected.size(), expected.size());
}

void TestCaptions::germanCaptions_data()
{
    QTest::addColumn<QString>("line");
    const auto row = [](const char* window, const char* object, const char* what,
                        const char* text) {
        QTest::newRow(QByteArray(window) + ' ' + object + ' ' + what)
            << QString::fromUtf8(window) + u'\t' + QString::fromUtf8(object) + u'\t' +
                   QString::fromUtf8(what) + u'\t' + QString::fromUtf8(text);
    };
    row("Form1", "File1", "menu", "&Datei");
    row("Form1", "Edit1", "menu", "&Bearbeiten");
    row("Form1", "Addwatch1", "action", "Überwachung &hinzufügen");
    row("Form1", "Explore1", "action", "Im Dateimanager öffnen");
    row("Form1", "Watch1", "action", "Über&wachten Ordner bearbeiten");
    row("Form1", "Undo1", "action", "&Rückgängig");
    row("Form1", "cmdAdd", "text", "&Neu");
    row("Form1", "cmdEdit", "text", "Ände&rn");
    row("Form1", "cmdClose", "text", "&Schließen");
    row("Form1", "StringGrid1", "header", "Größe");
    row("Form1", "StringGrid1", "size", "Nicht gefunden!");
    row("frmAddFiles", "frmAddFiles", "title", "Ordner hinzufügen - Bytetally");
    row("frmAddFiles", "Button2", "text", "&Abbrechen");
    row("frmEditWatch", "lblNote", "text",
        "HINWEIS: Der zuvor gewählte Ordner \\r\\n'$DIR/gone'\\r\\n wurde nicht gefunden.");
    row("frmSettings", "frmSettings", "title", "Einstellungen - Bytetally 1.00");
    row("QMessageBox", "", "title", "Intervall außerhalb des gültigen Bereichs");
    row("AboutBox", "AboutBox", "title", "Über Bytetally");
    row("HistoryWindow", "cmdKeep", "text", "Verlauf &führen");
    row("HistoryWindow", "cmbRange", "item", "Letzte Woche");
    row("HistoryWindow", "", "axis", "Bytes");
    row("Form1", "WatchOptions1", "action", "&Optionen des überwachten Ordners...");
    row("frmWatchOptions", "Label2", "text", "&Muster, die beim Zählen ausgelassen werden:");
    row("frmWatchOptions", "lblPreview", "text",
        "Kein Muster: beim Zählen wird nichts ausgelassen.");
}

void TestCaptions::germanCaptions()
{
    if (!Expects(Expected::German))
        QSKIP("the windows are English under this locale");
    QFETCH(QString, line);
    Captions captions(program_->cwd.path());
    CollectAll(captions);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(captions.lines.contains(line), qPrintable(line));
}

void TestCaptions::germanLeavesNoEnglishCaption()
{
    if (!Expects(Expected::German))
        QSKIP("the windows are English under this locale");
    Captions captions(program_->cwd.path());
    CollectAll(captions);
    if (QTest::currentTestFailed())
        return;
    // The program's name and version, and OK.
    static const QStringList sameInGerman{"Bytetally 1.00", "OK", "&OK"};
    const QStringList english = ReadLines(QStringLiteral(CAPTIONS_FILE));
    QCOMPARE(captions.lines.size(), english.size());
    for (int i = 0; i < english.size(); ++i) {
        const qsizetype cut = english[i].lastIndexOf(u'\t') + 1;
        // The same control, with a text of its own.
        QCOMPARE(captions.lines[i].left(cut), english[i].left(cut));
        const QString text = english[i].mid(cut);
        if (!sameInGerman.contains(text))
            QVERIFY2(captions.lines[i] != english[i], qPrintable(english[i]));
    }
}

void TestCaptions::germanCaptionsFit()
{
    if (!Expects(Expected::German))
        QSKIP("the English windows keep their layout as it is");
    Captions captions(program_->cwd.path());
    CollectAll(captions);
    if (QTest::currentTestFailed())
        return;
    const QStringList english = ReadLines(QStringLiteral(CAPTIONS_FILE));
    QCOMPARE(captions.lines.size(), english.size());
    QVERIFY(!captions.fits.isEmpty());
    QStringList clipped;
    for (const Fit& fit : captions.fits) {
        const QString text = captions.lines[fit.line].section(u'\t', 3);
        // As wide as the control, or as the English caption is today.
        const int room = qMax(fit.room, TextWidth(fit.font, english[fit.line].section(u'\t', 3)));
        if (TextWidth(fit.font, text) > room)
            clipped << QStringLiteral("%1 (%2 pixels, room for %3)")
                           .arg(captions.lines[fit.line])
                           .arg(TextWidth(fit.font, text))
                           .arg(room);
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

void TestCaptions::germanAltKeysAreUnique()
{
    if (!Expects(Expected::German))
        QSKIP("the English windows keep their keys as they are");
    Captions captions(program_->cwd.path());
    CollectAll(captions);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(captions.clashes.isEmpty(), qPrintable(captions.clashes.join(u'\n')));
}

void TestCaptions::germanShortcutNames_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Add watch") << "Addwatch1"
                               << "Einfg";
    QTest::newRow("Remove watch") << "Removewatch1"
                                  << "Entf";
    QTest::newRow("Watch") << "Watch1"
                           << "Strg+W";
}

// The key names the menus show are Qt's own texts, German from its
// translation (qt6-translations-l10n).
void TestCaptions::germanShortcutNames()
{
    if (!Expects(Expected::German))
        QSKIP("the English key names are Qt's source texts");
    QFETCH(QString, action);
    QFETCH(QString, shown);
    program_->Start({"gone"});
    if (QTest::currentTestFailed())
        return;
    auto* item = Form1->findChild<QAction*>(action);
    QVERIFY(item);
    QCOMPARE(item->shortcut().toString(QKeySequence::NativeText), shown);
}

// The Edit button gives up its Alt key only where a menu title has the same
// one: in English Alt+E opens the Edit menu, in German Alt+R the button.
void TestCaptions::editButtonKey()
{
    program_->Start({"gone"});
    if (QTest::currentTestFailed())
        return;
    Form1->StringGrid1->setCurrentIndex(Form1->Watches().index(0, 0));
    QVERIFY(WaitForFocusIn(Form1));
    QString opened;
    ModalDriver driver([&](QWidget* modal) { opened = modal->objectName(); });
    if (Expects(Expected::German)) {
        PressKeys(QStringLiteral("Alt+R"));
        QTRY_COMPARE(opened, QStringLiteral("frmEditWatch"));
    } else {
        PressKeys(QStringLiteral("Alt+E"));
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), QStringLiteral("Edit1"));
        PressKey(Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
    }
}

// The history chart's axes as drawn: figures with the locale's decimal
// point (the English ones as printf writes them), times in its order.
void TestCaptions::chartAxesFollowLocale()
{
    program_->Start({"gone"});
    if (QTest::currentTestFailed())
        return;
    Form1->History1->trigger();
    HistoryWindow* history = Form1->HistoryWindow1();
    QVERIFY(history && history->isVisible());
    history->cmdKeep->click();
    QTRY_VERIFY(history->ChartView1->isVisible());
    QChart* chart = history->ChartView1->chart();
    auto* values = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).first());
    QVERIFY(values && values->tickCount() >= 2);
    const bool german = Expects(Expected::German);
    const double step = (values->max() - values->min()) / (values->tickCount() - 1);
    QStringList figures;
    for (int i = 0; i < values->tickCount(); ++i) {
        QString figure =
            QString::asprintf(qPrintable(values->labelFormat()), values->min() + i * step);
        figures << (german ? figure.replace(u'.', u',') : figure);
    }
    // With no rows the chart spans a day, so its times show with their dates.
    const QRegularExpression time(german ? QStringLiteral("^\\d\\d\\.\\d\\d\\. \\d\\d:\\d\\d$")
                                         : QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
    QStringList drawn;
    const auto drawnTexts = [&] {
        drawn.clear();
        for (QGraphicsItem* item : history->ChartView1->scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
                drawn << text->toPlainText();
        return drawn;
    };
    const auto allFigures = [&] {
        const QStringList texts = drawnTexts();
        return std::all_of(figures.begin(), figures.end(),
                           [&](const QString& figure) { return texts.contains(figure); });
    };
    QTRY_VERIFY2(allFigures(), qPrintable(figures.join(u' ') + u'|' + drawn.join(u' ')));
    QVERIFY2(!drawn.filter(time).isEmpty(), qPrintable(drawn.join(u' ')));
    // Larger figures are not grouped, in English as in printf.
    QCOMPARE(chart->locale().toString(1234.5, 'f', 1),
             german ? QStringLiteral("1234,5") : QStringLiteral("1234.5"));
    history->close();
}

// The locale comes from the environment, as the program's does, and the
// translations are installed as the program installs them.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    Translations::Install();
    TestCaptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Captions.moc"
