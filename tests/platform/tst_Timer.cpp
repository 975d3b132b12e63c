#include "../support/TestMain.h"
#include "platform/Timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The countdown rules, with time measured on the real clock. The margins are
// wide: they tell a countdown that went on (about 1 s) from one that was
// restarted half-way (about 1.5 s): the line between them is 1.25 s.
class TestTimer : public QObject
{
    Q_OBJECT

private slots:
    void repeatsWhileEnabled();
    void settingTheSameValueKeepsTheCountdown();
    void settingANewValueRestartsTheCountdown_data();
    void settingANewValueRestartsTheCountdown();
    void zeroIntervalNeverFires();
    void disabledNeverFires();
};

namespace {
constexpr int Interval = 1000;
constexpr int HalfWay = 500;

// Milliseconds from now to the timer's next firing.
qint64 MsToNextFiring(Timer& timer, const QElapsedTimer& clock)
{
    QSignalSpy spy(&timer, &Timer::OnTimer);
    if (!spy.wait(5000))
        return -1;
    return clock.elapsed();
}
} // namespace

void TestTimer::repeatsWhileEnabled()
{
    Timer timer(20);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 5000);
}

void TestTimer::settingTheSameValueKeepsTheCountdown()
{
    Timer timer(Interval);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(HalfWay);
    timer.setEnabled(true);
    timer.setInterval(Interval);
    const qint64 firedAt = MsToNextFiring(timer, clock);
    QVERIFY2(firedAt >= Interval - 20 && firedAt < Interval + HalfWay / 2,
             qPrintable(QString::number(firedAt)));
}

void TestTimer::settingANewValueRestartsTheCountdown_data()
{
    QTest::addColumn<bool>("toggleEnabled");
    QTest::newRow("interval") << false;
    QTest::newRow("enabled off and on") << true;
}

void TestTimer::settingANewValueRestartsTheCountdown()
{
    QFETCH(bool, toggleEnabled);
    Timer timer(Interval);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(HalfWay);
    if (toggleEnabled) {
        timer.setEnabled(false);
        timer.setEnabled(true);
    } else {
        timer.setInterval(Interval + 1);
    }
    const qint64 firedAt = MsToNextFiring(timer, clock);
    QVERIFY2(firedAt >= Interval + HalfWay / 2, qPrintable(QString::number(firedAt)));
}

void TestTimer::zeroIntervalNeverFires()
{
    Timer timer(0);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
    QVERIFY(timer.Enabled());

    timer.setInterval(10);
    QVERIFY(spy.wait(2000));
}

void TestTimer::disabledNeverFires()
{
    Timer timer(10);
    timer.setEnabled(false);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
}

BYTETALLY_TEST_MAIN(TestTimer)
#include "tst_Timer.moc"
