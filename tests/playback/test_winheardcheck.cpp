// The check of heard bells on Windows: sources it cannot judge are counted at once; a bell
// played through the Windows player into the default output gets its verdict within the
// listening window whatever the audio service does. Where the output can be recorded (a real
// Windows) the played bell is heard and a silent one is silent; where it cannot (Wine has no
// loopback capture) the bells are counted as not judged, the log says once why, and no bell
// is ever called silent.
#include "core/logbook.h"
#include "playback/heardcheck.h"
#include "playback/winplayer.h"
#include "support/tonewav.h"
#include "support/virtualclock.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

const QString cannotListen = QStringLiteral("无法监听声音输出");

} // namespace

class TestWinHeardCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sourcesNotJudged_data();
    void sourcesNotJudged();
    void bellsGetTheirVerdictInTime();

private:
    QTemporaryDir dir_;
    std::unique_ptr<VirtualClock> clock_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<HeardCheck> heard_;
};

void TestWinHeardCheck::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(writeBytes(dir_.filePath("bell.wav"), toneWav(1500)));
    QVERIFY(writeBytes(dir_.filePath("radio.m3u"), "#EXTM3U\r\nhttp://radio.example/live\r\n"));
    QVERIFY(writeBytes(dir_.filePath("files.m3u"), "#EXTM3U\r\nbell.wav\r\n"));
}

void TestWinHeardCheck::init()
{
    clock_ = std::make_unique<VirtualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
    log_ = std::make_unique<LogBook>(*clock_);
    heard_ = std::make_unique<HeardCheck>(*log_, *clock_);
    heard_->setWindowMs(1500);
}

void TestWinHeardCheck::cleanup()
{
    heard_.reset();
    log_.reset();
    clock_.reset();
}

void TestWinHeardCheck::sourcesNotJudged_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("judgeable");
    QTest::newRow("a program") << QString() << false;
    QTest::newRow("a stream") << QStringLiteral("https://radio.example/live") << false;
    QTest::newRow("a playlist naming a stream") << QStringLiteral("@/radio.m3u") << false;
    QTest::newRow("a playlist of files") << QStringLiteral("@/files.m3u") << true;
    QTest::newRow("a file") << QStringLiteral("@/bell.wav") << true;
}

void TestWinHeardCheck::sourcesNotJudged()
{
    QFETCH(QString, source);
    QFETCH(bool, judgeable);
    source.replace(QLatin1String("@"), dir_.path());
    QCOMPARE(HeardCheck::judgeable(source), judgeable);
    if (judgeable)
        return;
    QSignalSpy judged(heard_.get(), &HeardCheck::judged);
    heard_->bellStarted(QStringLiteral("上课"), source);
    QCOMPARE(judged.count(), 1);
    QCOMPARE(judged.at(0).at(0).value<HeardCheck::Verdict>(), HeardCheck::Verdict::NotJudged);
    QVERIFY(!heard_->checking());
    QCOMPARE(heard_->played(), 1);
}

void TestWinHeardCheck::bellsGetTheirVerdictInTime()
{
    WinPlayer player;
    player.setAutoStart(true);
    QSignalSpy judged(heard_.get(), &HeardCheck::judged);
    QSignalSpy silent(heard_.get(), &HeardCheck::silentBell);
    const QString bell = dir_.filePath("bell.wav");

    // A bell that plays, then one that does not (its file is played by nobody).
    for (bool plays : {true, false}) {
        judged.clear();
        if (plays)
            player.setSource(bell);
        QElapsedTimer waited;
        waited.start();
        heard_->bellStarted(QStringLiteral("上课"), bell);
        QTRY_COMPARE_WITH_TIMEOUT(judged.count(), 1, 5000);
        // Within the window and what a busy machine adds; the bell itself never waited.
        QVERIFY2(waited.elapsed() < heard_->windowMs() + 3000,
                 qPrintable(QString::number(waited.elapsed())));
        QVERIFY(!heard_->checking());
        const auto verdict = judged.at(0).at(0).value<HeardCheck::Verdict>();
        if (log_->text().contains(cannotListen)) {
            // No loopback capture here: nothing is judged and nothing is called silent.
            QCOMPARE(verdict, HeardCheck::Verdict::NotJudged);
            QVERIFY(silent.isEmpty());
        } else if (plays) {
            QCOMPARE(verdict, HeardCheck::Verdict::Heard);
        } else {
            QCOMPARE(verdict, HeardCheck::Verdict::Silent);
            QCOMPARE(judged.at(0).at(1).value<HeardCheck::Reason>(), HeardCheck::Reason::NoSound);
        }
        player.stop();
    }
    QCOMPARE(heard_->played(), 2);
    // Why the output cannot be listened to is said once, not at every bell.
    QVERIFY(log_->text().count(cannotListen) <= 1);
    qInfo("log: %s", qPrintable(log_->text()));
}

QTEST_MAIN(TestWinHeardCheck)
#include "test_winheardcheck.moc"
