// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestMain.h"
#include "ui/FontScale.h"

#include <QFont>
#include <QtTest>

// Checks how a layout drawn for a 12 pixel font is scaled to other fonts. The factor is the font's
// pixel size over 12, but not below 1, so small fonts keep the design's sizes. Rectangles, sizes
// and points go through the same scale and must agree.
class TestFontScale : public QObject
{
    Q_OBJECT

private slots:
    void scalesByTheEm_data();
    void scalesByTheEm();
    void theApplicationFontLeavesTheDesign();
    void touchingControlsStayTouching();
};

void TestFontScale::scalesByTheEm_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<QRect>("scaled");

    const QRect button(4, 120, 66, 25);
    QTest::newRow("the design's em") << 12 << button << button;
    QTest::newRow("a smaller em") << 9 << button << button;
    // The factor is 18 / 12 = 1.5: 4 becomes 6, 120 becomes 180, 66 becomes 99, and 25 becomes
    // 37.5, rounded up to 38.
    QTest::newRow("one and a half") << 18 << button << QRect(6, 180, 99, 38);
    QTest::newRow("double") << 24 << button << QRect(8, 240, 132, 50);
}

void TestFontScale::scalesByTheEm()
{
    QFETCH(int, pixels);
    QFETCH(QRect, design);
    QFETCH(QRect, scaled);
    QFont font;
    font.setPixelSize(pixels);
    const FontScale scale(font);
    QCOMPARE(scale(design), scaled);
    QCOMPARE(scale(design.size()), scaled.size());
    QCOMPARE(scale(design.topLeft()), scaled.topLeft());
}

void TestFontScale::theApplicationFontLeavesTheDesign()
{
    // Qt's own default, which the windows were laid out for.
    QCOMPARE(FontScale::Application().Factor(), 1.0);
    QFont large = QApplication::font();
    large.setPointSize(14);
    // A bound, not an exact value: the pixels a point size gives depend on the screen's
    // resolution.
    QVERIFY(FontScale(large).Factor() > 1.5);
}

void TestFontScale::touchingControlsStayTouching()
{
    QFont font;
    font.setPixelSize(18);
    const FontScale scale(font);
    // Lengths scaled on their own would leave these a pixel apart.
    const QRect add = scale(QRect(5, 120, 65, 25));
    const QRect edit = scale(QRect(70, 120, 65, 25));
    // QRect::right() is the last column inside the rectangle, hence the 1.
    QCOMPARE(add.right() + 1, edit.left());
    QCOMPARE(add.height(), edit.height());
}

BYTETALLY_TEST_MAIN(TestFontScale)
#include "tst_FontScale.moc"
