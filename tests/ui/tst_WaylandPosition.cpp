// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under Qt's Wayland platform, run inside a weston of its own
// by tests/e2e/wayland.sh. There a program can neither place its window nor
// learn where it is, so the position read from the settings file must be
// written back as it was; the size is the window's own, as everywhere.
#include "app/Forms.h"
#include "core/ProgramState.h"
#include "platform/Timer.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

namespace {

// A settings file as the program writes it: the window at (`left`, `top`)
// with a 600 x 300 client area (the design's is 415 x 154), the description
// column 200 wide, the interval 60, and one watch.
QByteArray SettingsText(int top, int left, const QByteArray& watched)
{
    QByteArray text;
    for (const int value : {top, left, 600, 300, 200, 60, 0, 0, 0, 0})
        text += QByteArray::number(value) + "\r\n";
    return text + '"' + watched + "\",\"Watched\",\"\"\r\n";
}

} // namespace

class TestWaylandPosition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storedPositionKept_data();
    void storedPositionKept();
};

void TestWaylandPosition::initTestCase()
{
    // On any other platform the window has a position and this proves nothing.
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
             qPrintable(QGuiApplication::platformName()));
}

void TestWaylandPosition::init()
{
    State = ProgramState{};
}

void TestWaylandPosition::storedPositionKept_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");

    QTest::newRow("on the screen") << 123 << 45;
    QTest::newRow("on a monitor that is gone") << 100 << 5000;
    QTest::newRow("negative") << -200 << -3000;
}

void TestWaylandPosition::storedPositionKept()
{
    QFETCH(int, top);
    QFETCH(int, left);
    TempCwd cwd;
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("watched")));
    const QByteArray stored = SettingsText(top, left, cwd.encodedPath() + "/watched");
    cwd.write(QStringLiteral("Bytetall.ini"), stored);

    Forms forms;
    // The watch is not counted: only the window matters here.
    Form1->Timer1->setEnabled(false);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTRY_COMPARE(Form1->centralWidget()->size(), QSize(600, 300));

    QTest::mouseClick(Form1->cmdClose, Qt::LeftButton);
    QTRY_VERIFY(!Form1->isVisible());
    QCOMPARE(cwd.read(QStringLiteral("Bytetall.ini")), stored);
}

BYTETALLY_TEST_MAIN(TestWaylandPosition)
#include "tst_WaylandPosition.moc"
