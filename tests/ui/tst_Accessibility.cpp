// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/ErrorBox.h"
#include "ui/HistoryWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"
#include "watchlist/WatchList.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QMetaEnum>
#include <QTableView>
#include <QtTest>
#include <stdexcept>

namespace {

// Deep enough for every window's tree (menu bar, item, menu, item), short of
// looping in a tree that points back at itself.
constexpr int MaxDepth = 12;

// The roles a screen reader names the object by: one without a name is
// announced as its bare role ("push button", "edit"). Pictures are not
// among them: Qt has no way to mark one as decoration (a message box's
// icon), so the test names those that carry meaning one by one.
bool MustBeNamed(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PopupMenu:
    case QAccessible::MenuItem:
    case QAccessible::PageTabList:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// A cell's name is its own text: an empty cell is read as empty, and
// naming it otherwise would make it read as something it does not hold.
bool IsCell(QAccessible::Role role)
{
    return role == QAccessible::Cell || role == QAccessible::ColumnHeader ||
           role == QAccessible::RowHeader || role == QAccessible::ListItem;
}

// Whether a screen reader has a name for `node`. A combo box's name is its
// value under Linux: what it is for comes from the label that names it.
bool IsNamed(QAccessibleInterface* node)
{
    const QString name = node->text(QAccessible::Name).trimmed();
    if (node->role() != QAccessible::ComboBox)
        return !name.isEmpty();
    if (!name.isEmpty() && name != node->text(QAccessible::Value).trimmed())
        return true;
    for (const auto& [label, relation] : node->relations(QAccessible::Label))
        if (!label->text(QAccessible::Name).trimmed().isEmpty())
            return true;
    return false;
}

QString Describe(QAccessibleInterface* node, const QString& path)
{
    const char* role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role());
    return QStringLiteral("%1 (%2)").arg(path, QString::fromLatin1(role ? role : "?"));
}

// Every object under `node` that a screen reader would announce without a
// name: the focusable ones, and those of the roles above.
void CollectUnnamed(QAccessibleInterface* node, const QString& path, int depth,
                    QStringList& unnamed)
{
    if (!node || !node->isValid() || depth > MaxDepth)
        return;
    const QAccessible::Role role = node->role();
    const bool needsName = (node->state().focusable || MustBeNamed(role)) && !IsCell(role);
    if (needsName && !IsNamed(node))
        unnamed << Describe(node, path);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child)
            continue;
        QString step = child->object() ? child->object()->objectName() : QString();
        if (step.isEmpty())
            step = QStringLiteral("#%1").arg(i);
        CollectUnnamed(child, path + QStringLiteral(" > ") + step, depth + 1, unnamed);
    }
}

QStringList Unnamed(QObject* window)
{
    QStringList unnamed;
    CollectUnnamed(QAccessible::queryAccessibleInterface(window), window->objectName(), 0, unnamed);
    return unnamed;
}

QAccessibleInterface* Interface(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void sizeCellDescribesTheReadableSize();
    void spinnerSaysWhetherACountRuns();
    void aboutLogoHasATextAlternative();

private:
    std::unique_ptr<RunningProgram> program_;
};

void TestAccessibility::init()
{
    program_ = std::make_unique<RunningProgram>();
    // 3,000,000 bytes: 2.9 MiB.
    program_->Folder("A", 3, 1000000);
    program_->Folder("B", 1, 10);
    program_->Start({"A", "B"});
    QTRY_COMPARE(program_->log->texts[2].size(), 2);
}

void TestAccessibility::cleanup()
{
    program_.reset();
}

void TestAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");

    QTest::newRow("main window and its menus") << "main";
    QTest::newRow("grid's pop-up menu") << "popup";
    QTest::newRow("Add directories") << "add";
    QTest::newRow("Edit watch") << "edit";
    QTest::newRow("Preferences") << "preferences";
    QTest::newRow("About") << "about";
    QTest::newRow("History") << "history";
    QTest::newRow("Watch options") << "options";
    QTest::newRow("error box") << "error";
}

void TestAccessibility::everyControlIsNamed()
{
    QFETCH(QString, window);

    QStringList unnamed;
    bool walked = false;
    // A modal window is walked while it is open, as a screen reader meets it.
    const auto walkModal = [&](const std::function<void()>& open) {
        ModalDriver driver([&](QWidget* modal) {
            QVERIFY(WaitForFocusIn(modal));
            unnamed = Unnamed(modal);
            walked = true;
        });
        open();
    };

    if (window == QLatin1String("main")) {
        unnamed = Unnamed(Form1);
        walked = true;
        // The menus are reached through the menu bar's items.
        QStringList menus;
        std::function<void(QAccessibleInterface*, int)> findMenus = [&](QAccessibleInterface* node,
                                                                        int depth) {
            if (!node || depth > MaxDepth)
                return;
            if (node->role() == QAccessible::PopupMenu && node->object())
                menus << node->object()->objectName();
            for (int i = 0; i < node->childCount(); ++i)
                findMenus(node->child(i), depth + 1);
        };
        findMenus(Interface(Form1), 0);
        QCOMPARE(menus, (QStringList{"File1", "Edit1", "Help1"}));
    } else if (window == QLatin1String("popup")) {
        unnamed = Unnamed(Form1->PopupMenu1);
        walked = true;
    } else if (window == QLatin1String("add")) {
        walkModal([] { Form1->Addwatch1->trigger(); });
    } else if (window == QLatin1String("edit")) {
        walkModal([] { Form1->Watch1->trigger(); });
    } else if (window == QLatin1String("preferences")) {
        walkModal([] { Form1->Settings->trigger(); });
    } else if (window == QLatin1String("about")) {
        walkModal([] { Form1->About1->trigger(); });
    } else if (window == QLatin1String("options")) {
        walkModal([] { Form1->WatchOptions1->trigger(); });
    } else if (window == QLatin1String("history")) {
        Form1->History1->trigger();
        QVERIFY(Form1->HistoryWindow1());
        QVERIFY(QTest::qWaitForWindowExposed(Form1->HistoryWindow1()));
        unnamed = Unnamed(Form1->HistoryWindow1());
        walked = true;
        Form1->HistoryWindow1()->close();
    } else {
        walkModal(
            [] { ErrorBox::ShowError(std::make_exception_ptr(std::runtime_error("Disk full"))); });
    }
    QVERIFY(walked);
    QVERIFY2(unnamed.isEmpty(), qPrintable(u"Without a name:\n  "_qs + unnamed.join(u"\n  "_qs)));
}

void TestAccessibility::sizeCellDescribesTheReadableSize()
{
    QAccessibleTableInterface* table = Interface(Form1->StringGrid1)->tableInterface();
    QVERIFY(table);
    QAccessibleInterface* size = table->cellAt(0, WatchList::SizeColumn);
    QVERIFY(size);
    // The name stays what the cell shows; the description reads it in units.
    QCOMPARE(size->text(QAccessible::Name), QStringLiteral("3,000,000"));
    QCOMPARE(size->text(QAccessible::Description), QStringLiteral("2.9 MiB"));
    QCOMPARE(table->cellAt(1, WatchList::SizeColumn)->text(QAccessible::Description),
             QStringLiteral("10 bytes"));
    // The description cell reads as it shows, with no size of its own.
    QCOMPARE(table->cellAt(0, WatchList::DescriptionColumn)->text(QAccessible::Name),
             QStringLiteral("A"));
    QCOMPARE(table->cellAt(0, WatchList::DescriptionColumn)->text(QAccessible::Description),
             QString());

    // A new count's total is read anew, and the grid is told so: a view
    // that caches what it read would keep the old one.
    QList<int> changedRoles;
    connect(&Form1->Watches(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                if (from.row() == 1 && from.column() == WatchList::SizeColumn)
                    changedRoles += roles;
            });
    program_->Folder("B", 2, 1024 * 1024);
    PressKey(Qt::Key_F5);
    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    QCOMPARE(table->cellAt(1, WatchList::SizeColumn)->text(QAccessible::Description),
             QStringLiteral("2.0 MiB"));
    QVERIFY(changedRoles.contains(Qt::AccessibleDescriptionRole));
}

void TestAccessibility::spinnerSaysWhetherACountRuns()
{
    QAccessibleInterface* spinner = Interface(Form1->lblActiveSignal);
    const auto reading = [spinner] {
        return spinner->text(QAccessible::Name) + u'|' + spinner->text(QAccessible::Description);
    };
    const QString idle = reading();
    QVERIFY2(!spinner->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(idle));

    // The walk lets events run after every entry: read the spinner there
    // while it turns.
    QString running;
    QString shownWhileRunning;
    QTimer sample;
    sample.setInterval(0);
    connect(&sample, &QTimer::timeout, this, [&] {
        if (running.isEmpty() && !Form1->lblActiveSignal->text().isEmpty()) {
            running = reading();
            shownWhileRunning = Form1->lblActiveSignal->text();
        }
    });
    sample.start();
    PressKey(Qt::Key_F5);
    QTRY_COMPARE(program_->log->texts[2].size(), 4);
    sample.stop();
    QVERIFY(!running.isEmpty());
    // It says so in words, not by its character.
    QVERIFY2(!running.section(u'|', 0, 0).trimmed().isEmpty(), qPrintable(running));
    QVERIFY2(!running.section(u'|', 0, 0).contains(shownWhileRunning), qPrintable(running));
    QVERIFY2(running != idle, qPrintable(running));
    QTRY_COMPARE(reading(), idle);
}

void TestAccessibility::aboutLogoHasATextAlternative()
{
    // The logo, and the program's icon beside the name.
    for (QLabel* picture : {AboutBox->Image1, AboutBox->ProgramIcon}) {
        QAccessibleInterface* graphic = Interface(picture);
        QCOMPARE(graphic->role(), QAccessible::Graphic);
        QVERIFY2(!graphic->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(picture->objectName()));
    }
}

BYTETALLY_TEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
