// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "watchlist/WatchList.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// Every text the windows show that is the program's own (not a folder, a
// description or a count), one line each:
//   window <TAB> object <TAB> what <TAB> text
// collected from the real windows under the locale the test is started in,
// and compared byte for byte with captions-en.txt.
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
        if (auto* main = qobject_cast<QMainWindow*>(window))
            for (QAction* menu : main->menuBar()->actions())
                Add(menu->menu(), "menu", menu->text());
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
            if (auto* label = qobject_cast<QLabel*>(widget))
                Add(widget, "text", label->text());
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                Add(widget, "text", button->text());
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                Add(widget, "placeholder", edit->placeholderText());
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i)
                    Add(widget, "item", combo->itemText(i));
            else if (auto* menu = qobject_cast<QMenu*>(widget))
                for (QAction* action : menu->actions())
                    Add(action, "action", action->text());
            else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
                Headers(view);
            else if (auto* chart = qobject_cast<QChartView*>(widget))
                for (QAbstractAxis* axis : chart->chart()->axes())
                    Add(axis, "axis", axis->titleText());
        }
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

private:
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

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void englishCaptionsAreTodays();

private:
    // Opens every window in turn and collects its captions.
    void CollectAll(QStringList& lines);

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

void TestCaptions::CollectAll(QStringList& lines)
{
    // Two watches whose folders are missing: their size texts are the
    // program's own, whenever a pass runs.
    program_->Start({"gone", "missing"});
    Captions captions(program_->cwd.path());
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

    Form1->History1->trigger();
    HistoryWindow* history = Form1->HistoryWindow1();
    QVERIFY(history && history->isVisible());
    captions.Collect(history);
    // Keeping history shows the chart and its figures instead of the offer.
    history->cmdKeep->click();
    QTRY_VERIFY(history->NoHistoryPanel->isHidden());
    captions.Collect(history);
    history->close();
    lines = captions.lines;
}

void TestCaptions::englishCaptionsAreTodays()
{
    QStringList collected;
    CollectAll(collected);
    if (QTest::currentTestFailed())
        return;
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

// The locale comes from the environment, as the program's does.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestCaptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Captions.moc"
