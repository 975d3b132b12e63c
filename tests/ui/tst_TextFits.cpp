// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ButtonOption.h"
#include "support/EveryWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QtTest>

namespace {

// The point size a desktop's large-print setting gives: 14 points.
constexpr int LargePointSize = 14;

// Gives the object name and the class, which together identify the control in a fault line.
QString Describe(const QWidget* widget)
{
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

QString SizeText(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// Adds a fault to `faults` unless `needed` fits in `room`.
void Fits(QStringList& faults, const QWidget* widget, const QString& text, QSize needed, QSize room)
{
    // Text that fills the room exactly still fits. A caller that cares for one direction only
    // passes 0 for the other on both sides, which cannot fail.
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return;
    faults << QStringLiteral("%1: \"%2\" needs %3, has %4")
                  .arg(Describe(widget), text, SizeText(needed), SizeText(room));
}

void CheckLabel(QStringList& faults, const QLabel* label)
{
    if (label->text().isEmpty())
        return;
    const int margin = label->margin();
    // contentsRect leaves out the frame but not the label's own margin, so that is taken off here:
    // 100 pixels with a margin of 2 leave 96 for the text.
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label->wordWrap()) {
        // Wrapped text adapts to the width, so only the height can be too small. heightForWidth
        // counts the margins in, which is why it is compared with the full height and not with
        // `room`.
        const int needed = label->heightForWidth(label->width());
        Fits(faults, label, label->text(), QSize(0, needed), QSize(0, label->height()));
        return;
    }
    const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    // An indent that was never set is -1 and must not make the text count as narrower.
    const int indent = qMax(0, label->indent());
    Fits(faults, label, label->text(), text + QSize(indent, 0), room.size());
}

void CheckButton(QStringList& faults, const QPushButton* button)
{
    const QStyleOptionButton option = ButtonOption(button);
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The style draws the text clipped to that room: what must fit across is
    // the ink, without the spacing a glyph keeps beside it.
    QString shown = button->text();
    // Drops the mnemonic marks but keeps a doubled ampersand as one: "&Save" becomes "Save" and "A
    // && B" becomes "A & B", as the button shows them.
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QFontMetrics metrics = button->fontMetrics();
    // The width is that of the ink, but the height is the font's full line, so the result does not
    // hang on whether the text has tall or hanging letters.
    Fits(faults, button, button->text(),
         QSize(metrics.tightBoundingRect(shown).width(), metrics.height()), room.size());
}

void CheckLineEdit(QStringList& faults, const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom fills in only what all widgets share, so the frame width has to be set by hand;
    // without it the style would work out the room for another frame.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
    // The box keeps a pixel above and below its text. Long texts scroll
    // sideways, so only the height has to fit.
    Fits(faults, edit, edit->text(), QSize(0, edit->fontMetrics().height() + 2),
         QSize(0, contents.height()));
}

void CheckComboBox(QStringList& faults, const QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    // The style places the edit field according to these settings, and initFrom does not know
    // them.
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    // The field is what remains beside the arrow. Only the current text is measured against it,
    // not the other entries of the list.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    Fits(faults, combo, combo->currentText(),
         combo->fontMetrics().size(Qt::TextSingleLine, combo->currentText()), field.size());
}

void CheckHeader(QStringList& faults, const QHeaderView* header)
{
    // Without a model there are no captions to ask for, and the call below would go through a null
    // pointer.
    if (header->orientation() != Qt::Horizontal || !header->model())
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // `section` is the logical index in each call, so caption and width belong together even where
    // columns have been moved.
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text =
            header->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        const QSize textSize = header->fontMetrics().size(Qt::TextSingleLine, text);
        // The margin is kept on both sides of the caption: a text 60 wide with a margin of 4 needs
        // 68.
        Fits(faults, header, text, textSize + QSize(2 * margin, 0),
             QSize(header->sectionSize(section), header->height()));
    }
}

// A row of a table lower than its text cuts the text; its width elides.
void CheckRows(QStringList& faults, const QTableView* view)
{
    if (!view->model())
        return;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        // A hidden row has a height of 0 and would be reported as cutting its text.
        if (view->isRowHidden(row))
            continue;
        const int needed = view->fontMetrics().height();
        // Rows are named from 1 in the message, so index 0 is "row 1".
        Fits(faults, view, QStringLiteral("row %1").arg(row + 1), QSize(0, needed),
             QSize(0, view->rowHeight(row)));
    }
}

// Serves menu bars and menus alike. Each has its own actionGeometry with no common base for it, so
// the caller hands that in as `geometry`.
void CheckMenu(QStringList& faults, const QWidget* menu, const QList<QAction*>& actions,
               const std::function<QRect(QAction*)>& geometry)
{
    for (QAction* action : actions) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        QString text = action->text();
        // The shortcut shares the item's line with the caption, so it is added to the measured
        // text, with three spaces for the gap between them.
        if (!action->shortcut().isEmpty())
            text += QStringLiteral("   ") + action->shortcut().toString(QKeySequence::NativeText);
        Fits(faults, menu, text, menu->fontMetrics().size(Qt::TextShowMnemonic, text),
             geometry(action).size());
    }
}

// Every visible text of `window` in the room its control gives it, and
// every control inside the window that holds it.
QStringList Faults(QWidget* window)
{
    QStringList faults;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Disabled controls are measured too, since their text can be cut like any other.
        if (!widget->isVisible())
            continue;
        // A child's geometry is relative to its parent, so it is held against a rectangle at 0, 0
        // of the parent's size: in a parent 200 wide, a child at 150 may be 50 wide but not 51.
        // Windows are left out because their position is on the screen.
        if (widget != window && !widget->isWindow() &&
            !QRect(QPoint(), widget->parentWidget()->size()).contains(widget->geometry()))
            faults << QStringLiteral("%1 at %2, %3, %4 reaches out of %5 (%6)")
                          .arg(Describe(widget))
                          .arg(widget->x())
                          .arg(widget->y())
                          .arg(SizeText(widget->size()), Describe(widget->parentWidget()),
                               SizeText(widget->parentWidget()->size()));
        // Runs whether or not the control reached out of its parent, so one control can give both
        // kinds of fault. The header of a table is a child widget and gets its own turn in this
        // loop.
        if (auto* label = qobject_cast<QLabel*>(widget))
            CheckLabel(faults, label);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            CheckButton(faults, button);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            CheckLineEdit(faults, edit);
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            CheckComboBox(faults, combo);
        else if (auto* header = qobject_cast<QHeaderView*>(widget))
            CheckHeader(faults, header);
        else if (auto* table = qobject_cast<QTableView*>(widget))
            CheckRows(faults, table);
        else if (auto* bar = qobject_cast<QMenuBar*>(widget))
            CheckMenu(faults, bar, bar->actions(),
                      [bar](QAction* a) { return bar->actionGeometry(a); });
        else if (auto* menu = qobject_cast<QMenu*>(widget))
            CheckMenu(faults, menu, menu->actions(),
                      [menu](QAction* a) { return menu->actionGeometry(a); });
    }
    return faults;
}

} // namespace

// Both tests run the same check over the same windows and differ only in the application font that
// is in force meanwhile.
class TestTextFits : public QObject
{
    Q_OBJECT

private slots:
    void textsFitAtTheDesignFont_data();
    void textsFitAtTheDesignFont();
    void textsFitAtALargeFont_data();
    void textsFitAtALargeFont();

private:
    void CheckEveryText();
};

void TestTextFits::CheckEveryText()
{
    // Reads the row of whichever test is running, so each test that calls this needs a "window"
    // column in its data.
    QFETCH(QString, window);
    QStringList faults;
    EveryWindow::Visit(window, [&](QWidget* shown) { faults << Faults(shown); });
    // A failure returns from this helper only, not from the test that called it, so the callers do
    // nothing after the call that relies on success.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

void TestTextFits::textsFitAtTheDesignFont_data()
{
    QTest::addColumn<QString>("window");
    for (const QString& name : EveryWindow::Names())
        QTest::newRow(qPrintable(name)) << name;
}

void TestTextFits::textsFitAtTheDesignFont()
{
    CheckEveryText();
}

void TestTextFits::textsFitAtALargeFont_data()
{
    textsFitAtTheDesignFont_data();
}

void TestTextFits::textsFitAtALargeFont()
{
    // As a desktop's font setting reaches the program: the application font.
    const QFont designFont = QApplication::font();
    // A copy with only the size changed, so family and weight stay those of the design font.
    QFont large = designFont;
    large.setPointSize(LargePointSize);
    QApplication::setFont(large);
    // Puts the font back on a failure too; otherwise the following rows would take the large font
    // for the design font.
    const auto restore = qScopeGuard([&] { QApplication::setFont(designFont); });
    CheckEveryText();
}

BYTETALLY_TEST_MAIN(TestTextFits)
#include "tst_TextFits.moc"
