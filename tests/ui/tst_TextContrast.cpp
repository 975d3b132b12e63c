// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/EveryWindow.h"
#include "support/TestMain.h"
#include "ui/Contrast.h"
#include "ui/Unit3.h"

#include <QAbstractAxis>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

namespace {

// What text needs for normal reading.
constexpr double LeastRatio = 4.5;

// The dark palette that Fusion is commonly given.
QPalette DarkPalette()
{
    // The order of the calls matters: setColor without a colour group writes all three groups, so
    // the disabled colours at the end have to come last, or the white given to the same roles
    // would replace them.
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor disabled(0x80, 0x80, 0x80);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, disabled);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::BrightText, Qt::red);
    // The bevel shades scale the brightness of the window grey: 0x35 is 53, so lighter(150) gives
    // about 80 and darker(200) about 26.
    dark.setColor(QPalette::Light, window.lighter(150));
    dark.setColor(QPalette::Midlight, window.lighter(125));
    dark.setColor(QPalette::Mid, window.darker(150));
    dark.setColor(QPalette::Dark, window.darker(200));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Link, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    dark.setColor(QPalette::Disabled, QPalette::Text, disabled);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return dark;
}

// One arg call fills both places, so a percent sign in an object name is not taken for a place
// marker.
QString Describe(const QWidget* widget)
{
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

// What a widget that paints no background of its own shows through.
QColor BackgroundBehind(const QWidget* widget)
{
    // Climbs to the nearest ancestor that fills its background or is a window, and asks that
    // ancestor's own palette and role, since both can differ from those of the widget that is
    // shown.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow())
            return w->palette().color(w->backgroundRole());
    // Reached when there is no parent to show through, which leaves the widget's own colours.
    return widget->palette().color(widget->backgroundRole());
}

// Adds a line to `faults` only when the pair falls short, so the callers can run many checks into
// one list and take an empty list as a pass.
void Reads(QStringList& faults, const QWidget* widget, const QString& what, const QColor& ink,
           const QColor& background)
{
    // The ratio is compared unrounded and rounded only for the message: #777 on white, about
    // 4.478, is a fault and is reported as 4.48.
    const double ratio = Contrast::Ratio(ink, background);
    if (ratio >= LeastRatio)
        return;
    faults << QStringLiteral("%1: %2, %3 on %4, is %5 to 1")
                  .arg(Describe(widget), what, ink.name(), background.name())
                  .arg(ratio, 0, 'f', 2);
}

// The logo is a picture: its name, under the icon, is the colour that
// stands out most from the picture's own background, the colour it shows
// most.
void CheckLogo(QStringList& faults, QLabel* logo)
{
    // The colours are taken from the rendered pixels, so this measures what the label draws and
    // not what its palette promises.
    const QImage image = logo->grab().toImage();
    // The name is looked for in the lowest third. An image 90 pixels high gives rows 60 to 89, one
    // of 180 gives rows 120 to 179, so the band also holds on a scaled display.
    const QRect nameBand(0, image.height() * 60 / 90, image.width(), image.height() * 30 / 90);
    QHash<QRgb, int> counts;
    for (int y = nameBand.top(); y <= nameBand.bottom(); ++y)
        for (int x = nameBand.left(); x <= nameBand.right(); ++x)
            ++counts[image.pixel(x, y)];
    // value() returns 0 for a colour that was not counted, so the first entry beats this start
    // value. Unlike the [] operator it inserts nothing, which would upset the iteration.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // Starting from the background itself means a ratio of 1. If the band has a single colour,
    // because no name was drawn, the ink stays equal to the background and is reported as a fault.
    QColor ink = QColor::fromRgb(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (Contrast::Ratio(QColor::fromRgb(it.key()), QColor::fromRgb(background)) >
            Contrast::Ratio(ink, QColor::fromRgb(background)))
            ink = QColor::fromRgb(it.key());
    Reads(faults, logo, QStringLiteral("the logo's name"), ink, QColor::fromRgb(background));
}

// Axis texts are drawn inside the chart's scene and are not widgets of their own, so the walk over
// child widgets does not meet them; their brushes are compared with the chart's background here.
void CheckChart(QStringList& faults, const QChartView* view)
{
    const QChart* chart = view->chart();
    const QColor background = chart->backgroundBrush().color();
    for (const QAbstractAxis* axis : chart->axes()) {
        Reads(faults, view, QStringLiteral("axis labels"), axis->labelsBrush().color(), background);
        if (!axis->titleText().isEmpty())
            Reads(faults, view, QStringLiteral("axis title"), axis->titleBrush().color(),
                  background);
    }
}

// Each enabled text of `window` against what it is drawn on. Disabled
// controls are left out: they are meant to recede.
QStringList Faults(QWidget* window)
{
    // findChildren goes through all levels below the window but leaves out the window itself,
    // hence the prepend.
    QStringList faults;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // Both states take the ancestors into account: a control in a hidden page or a disabled
        // group is skipped too.
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        const QPalette& colours = widget->palette();
        // The logo has to be picked out before the general label case, which would compare palette
        // colours instead of pixels. AboutBox is read here whichever window is visited, so it must
        // exist by then.
        if (widget == AboutBox->Image1) {
            CheckLogo(faults, AboutBox->Image1);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            // A label that fills its own background is judged against that; any other is judged
            // against the ancestor whose colour shows through.
            const QColor background = label->autoFillBackground()
                                          ? colours.color(label->backgroundRole())
                                          : BackgroundBehind(label);
            Reads(faults, label, label->text(), colours.color(label->foregroundRole()), background);
        } else if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                   qobject_cast<QHeaderView*>(widget)) {
            // A header view is also an item view, so it must be caught here, before the item view
            // case compares it with the Base colour.
            Reads(faults, widget, QStringLiteral("text"), colours.color(QPalette::ButtonText),
                  colours.color(QPalette::Button));
        } else if (qobject_cast<QLineEdit*>(widget)) {
            Reads(faults, widget, QStringLiteral("text"), colours.color(QPalette::Text),
                  colours.color(QPalette::Base));
        } else if (qobject_cast<QAbstractItemView*>(widget)) {
            // The selected rows are in the desktop's own selection colours,
            // which the program takes as they are (Qt's stock light ones
            // are 3.7 to 1).
            Reads(faults, widget, QStringLiteral("text"), colours.color(QPalette::Text),
                  colours.color(QPalette::Base));
        } else if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
            Reads(faults, widget, QStringLiteral("items"), colours.color(widget->foregroundRole()),
                  colours.color(widget->backgroundRole()));
        } else if (auto* chart = qobject_cast<QChartView*>(widget)) {
            CheckChart(faults, chart);
        }
    }
    return faults;
}

} // namespace

// The ratio function is checked first against known values, as the later tests rest on it. Those
// then go through the windows in both palettes, and switch the palette under an open window to see
// that colours fixed at creation are renewed.
class TestTextContrast : public QObject
{
    Q_OBJECT

private slots:
    void ratioIsTheGuidelinesOne_data();
    void ratioIsTheGuidelinesOne();
    void textsRead_data();
    void textsRead();
    void logoFollowsAPaletteChange();
    void spinnerBoxFollowsThePalette_data();
    void spinnerBoxFollowsThePalette();
};

void TestTextContrast::ratioIsTheGuidelinesOne_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");

    // The first two rows swap the colours: the ratio must not depend on which is the text. 21 and
    // 1 are the two ends of the scale.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
    // The grey the guidelines give as just short of 4.5.
    QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // The three channels weigh differently in luminance. Blue alone has 0.0722, so the ratio is
    // 1.05 / 0.1222, about 8.59; equal weights would give another result.
    QTest::newRow("pure blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
}

void TestTextContrast::ratioIsTheGuidelinesOne()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    // Compared as whole hundredths, since the expected values are given to two places: 4.478 and
    // 4.48 both become 448.
    QCOMPARE(qRound(Contrast::Ratio(a, b) * 100), qRound(ratio * 100));
}

void TestTextContrast::textsRead_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("window");
    // Each window gets two rows, such as "dark, About", so a failure names the palette as well as
    // the window.
    for (const bool dark : {false, true})
        for (const QString& name : EveryWindow::Names())
            QTest::addRow("%s, %s", dark ? "dark" : "light", qPrintable(name)) << dark << name;
}

void TestTextContrast::textsRead()
{
    QFETCH(bool, dark);
    QFETCH(QString, window);
    const QPalette light = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(DarkPalette());
    // The guard also runs when QVERIFY2 returns early, so a failure does not leave the dark
    // palette to the next row. It puts back the palette only; the Fusion style stays set.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    QStringList faults;
    // Faults are gathered over the whole visit and verified afterwards, so one run lists them
    // together instead of ending at the first.
    EveryWindow::Visit(window, [&](QWidget* shown) { faults << Faults(shown); });
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

void TestTextContrast::logoFollowsAPaletteChange()
{
    // The desktop turns dark while the box is open.
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    EveryWindow::Visit(QStringLiteral("About"), [&](QWidget*) {
        QApplication::setPalette(DarkPalette());
        // The new palette may reach the label only after events are handled, so this polls. The
        // dark window grey has a luminance of about 0.04, well under the limit, and a light one is
        // far above it.
        QTRY_VERIFY(Contrast::Luminance(AboutBox->Image1->palette().color(QPalette::Window)) < 0.1);
        QStringList faults;
        CheckLogo(faults, AboutBox->Image1);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
    });
}

void TestTextContrast::spinnerBoxFollowsThePalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("whileOpen");
    // `whileOpen` only has a meaning together with `dark`, so the fourth combination is left out.
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("turning dark while open") << true << true;
}

void TestTextContrast::spinnerBoxFollowsThePalette()
{
    QFETCH(bool, dark);
    QFETCH(bool, whileOpen);
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark && !whileOpen)
        QApplication::setPalette(DarkPalette());
    EveryWindow::Visit(QStringLiteral("main window"), [&](QWidget* window) {
        auto* spinner = window->findChild<QLabel*>(QStringLiteral("lblActiveSignal"));
        QVERIFY(spinner);
        // A character has to be showing, or there would be no ink to measure against the box.
        spinner->setText(QStringLiteral("/"));
        // The box is the colour the label shows most; the character the one
        // that stands out most from it.
        QColor box;
        QColor ink;
        // Each call grabs the label afresh and overwrites `box` and `ink`. It returns the
        // luminance of the box so that it can serve as the condition of a polling check.
        const auto look = [&] {
            const QImage image = spinner->grab().toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ++counts[image.pixel(x, y)];
            // Takes the first counted colour as the start, so the label must have at least one
            // pixel.
            QRgb most = counts.cbegin().key();
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (it.value() > counts.value(most))
                    most = it.key();
            box = QColor::fromRgb(most);
            ink = box;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                if (Contrast::Ratio(QColor::fromRgb(it.key()), box) > Contrast::Ratio(ink, box))
                    ink = QColor::fromRgb(it.key());
            return Contrast::Luminance(box);
        };
        if (whileOpen)
            QApplication::setPalette(DarkPalette());
        if (dark) {
            // Every try calls look() again, so the message and the ratio check below use the
            // colours of the latest grab.
            QTRY_VERIFY2(look() < 0.1, qPrintable(box.name()));
        } else {
            // The design's silver, where the window is light.
            look();
            QCOMPARE(box, QColor(192, 192, 192));
        }
        // Needed besides the box colour: a box that turned dark under a character that stayed
        // black would pass the check above and fail here.
        QVERIFY2(Contrast::Ratio(ink, box) >= LeastRatio,
                 qPrintable(ink.name() + QStringLiteral(" on ") + box.name()));
    });
}

BYTETALLY_TEST_MAIN(TestTextContrast)
#include "tst_TextContrast.moc"
