// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Timer.h"
#include "support/CountdownsDue.h"
#include "support/TestMain.h"

#include <functional>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The countdown rules, on the real clock. A timer must never fire early, and
// no load can make it: that is checked on the clock, as a lower bound. Any
// timer may fire late on a loaded machine, so what must come first is checked
// by the order in which timers fire (the order they fall due), never by an
// upper bound on the clock.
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
// The clock reads whole milliseconds.
constexpr int Slack = 1;

// A timer's first firing, measured on `clock`, and the firings before
// `reference` fell due.
struct Firings
{
    Firings(Timer& timer, const QElapsedTimer& clock)
    {
        reference.setTimerType(Qt::PreciseTimer);
        reference.setSingleShot(true);
        QObject::connect(&timer, &Timer::OnTimer, &reference, [this, &clock] {
            if (firstAt < 0)
                firstAt = clock.elapsed();
            ++count;
        });
        QObject::connect(&reference, &QTimer::timeout, &reference,
                         [this] { beforeReference = count; });
    }

    bool Done() const { return firstAt >= 0 && beforeReference >= 0; }

    QTimer reference;
    qint64 firstAt = -1;
    int count = 0;
    int beforeReference = -1;
};

// Runs `change` half way through the timer's first countdown, before it can
// have fired: timers fire in the order they fall due.
void AtHalfWay(Timer& timer, std::function<void()> change)
{
    QTimer::singleShot(HalfWay, Qt::PreciseTimer, &timer, std::move(change));
}
} // namespace

void TestTimer::repeatsWhileEnabled()
{
    Timer timer(20);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, 60000);
}

void TestTimer::settingTheSameValueKeepsTheCountdown()
{
    QElapsedTimer clock;
    clock.start();
    Timer timer(Interval);
    Firings firings(timer, clock);
    AtHalfWay(timer, [&] {
        // A countdown restarted now would fall due after this reference.
        firings.reference.start(Interval - 1);
        timer.setEnabled(true);
        timer.setInterval(Interval);
    });

    QTRY_VERIFY_WITH_TIMEOUT(firings.Done(), 60000);
    QCOMPARE(firings.beforeReference, 1);
    QVERIFY2(firings.firstAt >= Interval, qPrintable(QString::number(firings.firstAt)));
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
    QElapsedTimer clock;
    clock.start();
    Timer timer(Interval);
    Firings firings(timer, clock);
    qint64 changedAt = -1;
    AtHalfWay(timer, [&] {
        // Due after the first countdown would have ended (at most HalfWay
        // from now), before a restarted one (a whole Interval from now).
        firings.reference.start(Interval - HalfWay / 2);
        changedAt = clock.elapsed();
        if (toggleEnabled) {
            timer.setEnabled(false);
            timer.setEnabled(true);
        } else {
            timer.setInterval(Interval + 1);
        }
    });

    QTRY_VERIFY_WITH_TIMEOUT(firings.Done(), 60000);
    QCOMPARE(firings.beforeReference, 0);
    QVERIFY2(firings.firstAt - changedAt >= Interval - Slack,
             qPrintable(QStringLiteral("changed at %1 ms, fired at %2 ms")
                            .arg(changedAt)
                            .arg(firings.firstAt)));
}

void TestTimer::zeroIntervalNeverFires()
{
    Timer timer(0);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QVERIFY(PassCountdownsDueWithin(200));
    QCOMPARE(spy.count(), 0);
    QVERIFY(timer.Enabled());

    timer.setInterval(10);
    QVERIFY(spy.wait(60000));
}

void TestTimer::disabledNeverFires()
{
    Timer timer(10);
    timer.setEnabled(false);
    QSignalSpy spy(&timer, &Timer::OnTimer);
    QVERIFY(PassCountdownsDueWithin(200));
    QCOMPARE(spy.count(), 0);
}

BYTETALLY_TEST_MAIN(TestTimer)
#include "tst_Timer.moc"
