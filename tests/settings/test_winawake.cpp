// Keeping Windows awake, under Wine: the power request is made with the reason and cleared
// when given back, through the same seam the program uses; the power broadcast to one of the
// program's windows says a sleep is coming only while bells are due, and says every wake.
#include "settings/winawake.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <windows.h>

using namespace vododa;

class TestWinAwake : public QObject {
    Q_OBJECT
private slots:
    void heldAndGivenBack()
    {
        WinAwake awake;
        QSignalSpy states(&awake, &AwakeHolder::stateChanged);
        awake.hold(QStringLiteral("今天还有 3 个铃声，最后一个在 16:30:00"));
        QCOMPARE(awake.state(), QStringLiteral("held"));
        // A power request where the system makes one; the execution state where it does not.
        QVERIFY2(awake.how() == QLatin1String("request") ||
                     awake.how() == QLatin1String("execution state"),
                 qPrintable(awake.how()));
        // Another reason replaces the request; the state stays.
        awake.hold(QStringLiteral("今天还有 2 个铃声，最后一个在 16:30:00"));
        QCOMPARE(awake.state(), QStringLiteral("held"));
        QCOMPARE(states.count(), 1);
        awake.release();
        QCOMPARE(awake.state(), QStringLiteral("released"));
        QVERIFY(awake.how().isEmpty());
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.last().at(0).toString(), QStringLiteral("released"));
    }

    void powerBroadcastReachesIt()
    {
        WinAwake awake;
        QSignalSpy before(&awake, &AwakeHolder::aboutToSleep);
        QSignalSpy after(&awake, &AwakeHolder::resumed);
        QWidget window;
        window.show();
        const HWND hwnd = reinterpret_cast<HWND>(window.winId());
        QVERIFY(hwnd);

        // No bells due: the sleep goes ahead unsaid.
        SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        QCOMPARE(before.count(), 0);
        SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        QCOMPARE(after.count(), 1);

        awake.hold(QStringLiteral("今天还有 1 个铃声，最后一个在 16:30:00"));
        SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        QCOMPARE(before.count(), 1); // handled before the message is answered
        SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        QCOMPARE(after.count(), 2);
        awake.release();
    }
};

QTEST_MAIN(TestWinAwake)
#include "test_winawake.moc"
