// Master-volume control on a real PulseAudio daemon: the default sink is the null sink
// "bellout". What the sink really holds is read with pactl, independently of the mixer code.
#include "core/logbook.h"
#include "core/settings.h"
#include "playback/clsvolume.h"
#include "playback/mastervolume.h"
#include "playback/mixer.h"
#include "support/virtualclock.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace vododa;

namespace {

// pactl against the given server (empty: the test's own daemon).
QString pactl(const QStringList &args, const QString &server = QString(), bool *ok = nullptr)
{
    // Runs pactl synchronously and returns its standard output.
    QProcess p;
    QStringList all;
    // -s picks another daemon's socket; without it, pactl follows the environment, which leads to
    // the test's own daemon.
    if (!server.isEmpty())
        all << QStringLiteral("-s") << server;
    all << args;
    p.start(QStringLiteral("pactl"), all);
    const bool finished = p.waitForFinished(10000);
    // ok is true only when pactl ended by itself with exit code 0 within ten seconds; the output
    // is returned in every case, so a caller that ignores ok sees empty or partial text on
    // failure.
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The raw volume of each channel of a sink.
QList<quint32> sinkChannels(const QString &sink = QStringLiteral("bellout"),
                            const QString &server = QString())
{
    const QString out = pactl({QStringLiteral("get-sink-volume"), sink}, server);
    QList<quint32> values;
    // pactl prints each channel as the raw value, then " / " and a percentage, so every number
    // directly before " /" is one channel's raw volume; the percent and dB figures never match.
    // The pattern is static, so it is compiled once.
    static const QRegularExpression re(QStringLiteral("(\\d+) /"));
    auto it = re.globalMatch(out);
    while (it.hasNext())
        values << it.next().captured(1).toUInt();
    // An unreachable server or an unknown sink gives an empty list.
    return values;
}

// The sink's volume, which must be one value on every channel.
quint32 sinkVolume(const QString &sink = QStringLiteral("bellout"), const QString &server = QString())
{
    const QList<quint32> channels = sinkChannels(sink, server);
    // Both markers lie above any real value, which is at most 65536 here, so a failed read or
    // uneven channels can never equal an expected volume, and the failing QCOMPARE shows the
    // marker.
    if (channels.isEmpty()) {
        qWarning("no sink volume read for %s", qPrintable(sink));
        return 0xFFFFFFFFu;
    }
    for (quint32 c : channels) {
        if (c != channels.first()) {
            qWarning("channels differ: %s", qPrintable(pactl({QStringLiteral("get-sink-volume"), sink})));
            return 0xFFFFFFFEu;
        }
    }
    return channels.first();
}

// Someone else changes the master volume.
void setSinkVolume(const QStringList &values)
{
    bool ok = false;
    pactl(QStringList{QStringLiteral("set-sink-volume"), QStringLiteral("bellout")} + values, {}, &ok);
    // QVERIFY2 in a helper returns only from the helper; the test is marked failed, but the
    // calling test function carries on.
    QVERIFY2(ok, "pactl set-sink-volume failed");
}

// A single value sets every channel alike.
void setSinkVolume(quint32 v) { setSinkVolume({QString::number(v)}); }

// Sets an environment variable for one scope.
class EnvGuard {
public:
    // Records whether the variable existed and its old value before replacing it, so the
    // destructor can restore either state.
    EnvGuard(const char *name, const QByteArray &value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // A variable that was unset before is removed again rather than left set to an empty
        // value.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the test passes a string
    // literal.
    const char *name_;
    bool had_;
    QByteArray old_;
};

// A second PulseAudio daemon of the test's own, which it can stop and start again, and
// which may have no sink at all.
class PrivateDaemon {
public:
    // withSink false gives a daemon with no output device at all.
    PrivateDaemon(const QString &folder, bool withSink)
        : folder_(folder)
        , withSink_(withSink)
    {
    }
    ~PrivateDaemon() { stop(); }

    // The socket lies in the test's folder; server() gives it in the "unix:" address form taken by
    // pactl -s and PulseMixer.
    QString socket() const { return folder_ + QStringLiteral("/native"); }
    QString server() const { return QStringLiteral("unix:") + socket(); }

    bool start()
    {
        // Runtime and state directories go into the folder, so this daemon shares no socket or
        // saved state with the test's main daemon.
        QDir().mkpath(folder_ + QStringLiteral("/rt/pulse"));
        QDir().mkpath(folder_ + QStringLiteral("/state"));
        QFile pa(folder_ + QStringLiteral("/daemon.pa"));
        if (!pa.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The null sink is named "other", which keeps it apart from "bellout" on the main daemon.
        if (withSink_)
            pa.write("load-module module-null-sink sink_name=other norewinds=1\n");
        // auth-anonymous lets pactl and the mixer connect without a cookie.
        pa.write("load-module module-native-protocol-unix socket=" + socket().toUtf8()
                 + " auth-anonymous=1\n");
        pa.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_ + QStringLiteral("/rt"));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_ + QStringLiteral("/rt/pulse"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), folder_ + QStringLiteral("/state"));
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral("pulseaudio"));
        // -n skips the default startup script, so only the lines written above load;
        // --daemonize=no keeps the daemon as this QProcess's child so stop() can end it; the exit
        // options keep it running while idle or when asked to exit.
        process_.setArguments({QStringLiteral("-n"), QStringLiteral("-F"), pa.fileName(),
                               QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                               QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                               QStringLiteral("--system=false"),
                               QStringLiteral("--log-target=file:") + folder_ + QStringLiteral("/daemon.log")});
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        // Polls pactl info for up to 100 tries 50 ms apart, plus pactl's own time; a daemon that
        // dies on start fails at once instead of waiting out the loop.
        for (int i = 0; i < 100; ++i) {
            bool ok = false;
            pactl({QStringLiteral("info")}, server(), &ok);
            if (ok)
                return true;
            if (process_.state() != QProcess::Running)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    void stop()
    {
        // Does nothing when not running, so the destructor may follow an explicit stop().
        if (process_.state() == QProcess::NotRunning)
            return;
        // Asks politely first and kills only if the daemon has not exited after five seconds.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QString folder_;
    bool withSink_;
    QProcess process_;
};

// Expected tooltip text and log line; the line starts with 8:00:00 because init sets the virtual
// clock to eight o'clock, and it ends with \r\n.
const QString kDisabled = QStringLiteral("已禁用");
const QString kNoMixerLine = QStringLiteral("8:00:00：未能取得音量控制，已禁用!\r\n");

} // namespace

// Each test function gets fresh settings, clock and log from init(), all based in a new temporary
// folder, while the sink on the shared daemon is reset to 50000.
class MasterVolumeSoundTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Members are destroyed in reverse order, so the log goes before the clock it was given, and
    // the settings before their folder.
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<test::VirtualClock> clock_;
    std::unique_ptr<LogBook> log_;

    void writeIni(const QString &volumecon, const QString &lockvol, const QString &volume)
    {
        IniFile &ini = settings_->ini();
        ini.writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), volumecon);
        ini.writeini(QStringLiteral("cs"), QStringLiteral("lockvol"), lockvol);
        ini.writeini(QStringLiteral("cs"), QStringLiteral("volume"), volume);
    }
    // Reads a key of section cs back, to check what MasterVolume stored.
    QString iniValue(const QString &key) { return settings_->ini().peek(QStringLiteral("cs"), key); }

    // A factory lets a test count the mixers made or point them at another server; with none, a
    // null factory is passed on.
    std::unique_ptr<MasterVolume> makeVolume(MasterVolume::MixerFactory mixers = nullptr)
    {
        return std::make_unique<MasterVolume>(*settings_, *log_, std::move(mixers));
    }

    // Checks the mode and every widget state that goes with it; in Disabled the box's tick is not
    // checked, because it keeps whatever value it had.
    static void checkMode(const MasterVolume &mv, int mode)
    {
        QCOMPARE(mv.mode(), mode);
        switch (mode) {
        case MasterVolume::Unlocked:
            QVERIFY(mv.checkEnabled());
            QVERIFY(!mv.checkChecked());
            QVERIFY(mv.sliderEnabled());
            QCOMPARE(mv.frameToolTip(), QString());
            QCOMPARE(mv.checkToolTip(), QStringLiteral("锁定系统主音量"));
            QCOMPARE(mv.sliderToolTip(), QString());
            break;
        case MasterVolume::Locked:
            QVERIFY(mv.checkEnabled());
            QVERIFY(mv.checkChecked());
            QVERIFY(!mv.sliderEnabled());
            QCOMPARE(mv.frameToolTip(), QString());
            QCOMPARE(mv.checkToolTip(), QStringLiteral("系统主音量已锁定"));
            QCOMPARE(mv.sliderToolTip(), QString());
            break;
        case MasterVolume::Disabled:
            QVERIFY(!mv.checkEnabled());
            QVERIFY(!mv.sliderEnabled());
            QCOMPARE(mv.frameToolTip(), kDisabled);
            QCOMPARE(mv.checkToolTip(), kDisabled);
            QCOMPARE(mv.sliderToolTip(), kDisabled);
            break;
        }
    }

private slots:
    // Runs before each test function: volume control on, unlocked, no level, and the sink at
    // 50000, so rows that expect no change compare against that value.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        settings_ = std::make_unique<AppSettings>(dir_->path());
        clock_ = std::make_unique<test::VirtualClock>(
            QDateTime(QDate(2024, 3, 4), QTime(8, 0, 0)));
        log_ = std::make_unique<LogBook>(*clock_);
        writeIni(QStringLiteral("1"), QStringLiteral("0"), QString());
        setSinkVolume(50000);
    }

    // The volume object on the default sink: bounds, one value for all channels, and
    // the limit on writes.
    void speakerVolume_data()
    {
        // Above 65536 is cut to 65536, and a negative value is refused, so the sink keeps init's
        // 50000.
        QTest::addColumn<qint64>("written");
        QTest::addColumn<quint32>("onSink");
        QTest::newRow("above the maximum is limited") << qint64(66000) << quint32(65536);
        QTest::newRow("the maximum") << qint64(65536) << quint32(65536);
        QTest::newRow("46000") << qint64(46000) << quint32(46000);
        QTest::newRow("2000") << qint64(2000) << quint32(2000);
        QTest::newRow("silent") << qint64(0) << quint32(0);
        QTest::newRow("below the minimum is refused, nothing changes") << qint64(-10000) << quint32(50000);
    }
    void speakerVolume()
    {
        QFETCH(qint64, written);
        QFETCH(quint32, onSink);
        clsVolume volume;
        // Opening on the default sink must succeed with a speaker control whose range is 0 to
        // 65536.
        volume.meOpenMixer();
        QCOMPARE(volume.prMixerErr(), 0);
        QVERIFY(volume.hasSpeakerControl());
        QCOMPARE(volume.prSpeakerMinVolume(), 0);
        QCOMPARE(volume.prSpeakerMaxVolume(), 65536);

        volume.setPrSpeakerVolume(written);
        QCOMPARE(sinkVolume(), onSink);
        // The object's own reading must agree with what pactl sees.
        QCOMPARE(volume.prSpeakerVolume(), onSink);
    }

    void readIsTheAverageOfTheChannels()
    {
        // The null sink has two channels; different values give a read of (30000 + 40000) / 2 =
        // 35000.
        QCOMPARE(sinkChannels().size(), 2);
        setSinkVolume({QStringLiteral("30000"), QStringLiteral("40000")});
        clsVolume volume;
        volume.meOpenMixer();
        QCOMPARE(volume.prSpeakerVolume(), quint32(35000));
        // A write brings every channel to the one value.
        volume.setPrSpeakerVolume(20000);
        QCOMPARE(sinkChannels(), (QList<quint32>{20000, 20000}));
    }

    void movingTheSliderSetsTheMasterVolume_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<quint32>("onSink");
        // The rows fit a slider where each step down takes 2000 from 66000: position 10 gives
        // 66000 - 20000 = 46000, position 32 gives 2000, and position 0's 66000 is cut to 65536.
        QTest::newRow("top: 66000 limited to full") << 0 << quint32(65536);
        QTest::newRow("10") << 10 << quint32(46000);
        QTest::newRow("bottom") << 32 << quint32(2000);
    }
    void movingTheSliderSetsTheMasterVolume()
    {
        QFETCH(int, position);
        QFETCH(quint32, onSink);
        auto mv = makeVolume();
        mv->panelCreated();
        QVERIFY(mv->volumeon());
        checkMode(*mv, MasterVolume::Unlocked);
        QSignalSpy spy(mv.get(), &MasterVolume::changed);
        mv->sliderMoved(position);
        QCOMPARE(sinkVolume(), onSink);
        QCOMPARE(mv->sliderPosition(), position);
        // changed is emitted at least once; the exact count is not fixed.
        QVERIFY(spy.count() >= 1);
    }

    void startUnlockedShowsTheMasterVolume_data()
    {
        QTest::addColumn<quint32>("onSink");
        QTest::addColumn<int>("position");
        // The sink's value picks the position on the same scale: 30000 is 66000 - 18 × 2000, full
        // volume shows as position 1, and 1500, below the bottom step, shows as 32.
        QTest::newRow("full") << quint32(65536) << 1;
        QTest::newRow("30000") << quint32(30000) << 18;
        QTest::newRow("below one step") << quint32(1500) << 32;
    }
    void startUnlockedShowsTheMasterVolume()
    {
        QFETCH(quint32, onSink);
        QFETCH(int, position);
        setSinkVolume(onSink);
        auto mv = makeVolume();
        QSignalSpy spy(mv.get(), &MasterVolume::changed);
        mv->panelCreated();
        QVERIFY(spy.count() >= 1);
        QVERIFY(mv->volumeon());
        QVERIFY(!mv->volumelocked());
        QVERIFY(mv->mastervolume());
        QCOMPARE(mv->sliderPosition(), position);
        checkMode(*mv, MasterVolume::Unlocked);
        // Showing the volume does not change it, and nothing is re-applied while unlocked.
        mv->applylockedvolume();
        QCOMPARE(sinkVolume(), onSink);
        QCOMPARE(log_->text(), QString());
    }

    void lockHoldsTheLevelForTheNextBell()
    {
        auto mv = makeVolume();
        mv->panelCreated();
        mv->sliderMoved(10);
        QCOMPARE(sinkVolume(), quint32(46000));

        // The lock keeps the slider's level, 46000 from position 10, not the 60000 the sink holds
        // when the box is ticked.
        setSinkVolume(60000); // someone turns it up, the lock is not on yet
        mv->lockClicked(true);
        checkMode(*mv, MasterVolume::Locked);
        QVERIFY(mv->volumelocked());
        QCOMPARE(iniValue(QStringLiteral("lockvol")), QStringLiteral("1"));
        QCOMPARE(mv->sliderPosition(), 10);
        QCOMPARE(sinkVolume(), quint32(60000)); // locking alone does not touch the volume

        // A move of the disabled slider changes neither the sink nor the position.
        mv->sliderMoved(20); // the slider is disabled while locked
        QCOMPARE(sinkVolume(), quint32(60000));
        QCOMPARE(mv->sliderPosition(), 10);

        setSinkVolume(65536);
        // The re-apply before a bell brings the sink back to the locked 46000.
        mv->applylockedvolume();
        QCOMPARE(sinkVolume(), quint32(46000));
    }

    void unlockingFollowsAnOutsideChange()
    {
        auto mv = makeVolume();
        mv->panelCreated();
        mv->sliderMoved(10);
        mv->lockClicked(true);
        setSinkVolume(30000);

        // Unlocking reads the sink anew: 30000 puts the slider at 18, and lockvol is saved as 0.
        mv->lockClicked(false);
        checkMode(*mv, MasterVolume::Unlocked);
        QVERIFY(!mv->volumelocked());
        QCOMPARE(mv->sliderPosition(), 18);
        QCOMPARE(iniValue(QStringLiteral("lockvol")), QStringLiteral("0"));
        QCOMPARE(sinkVolume(), quint32(30000));

        setSinkVolume(65536);
        mv->applylockedvolume(); // unlocked: nothing is re-applied
        QCOMPARE(sinkVolume(), quint32(65536));
    }

    // Locked at start: the level comes from "volume" in steps of 2000. A level that is
    // empty or not a whole number leaves the master volume as it is and locks the slider
    // position that shows it.
    void startLocked_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<quint32>("onSink");
        QTest::addColumn<int>("position");
        // "20" is 20 × 2000 = 40000 at position 13, " 5 " is 10000 at 28, and "40" would be 80000,
        // so it is cut to 65536 at position 1; refused levels keep the sink's 30000 at position
        // 18.
        QTest::newRow("20") << QStringLiteral("20") << quint32(40000) << 13;
        QTest::newRow("blanks around") << QStringLiteral(" 5 ") << quint32(10000) << 28;
        QTest::newRow("above full is limited") << QStringLiteral("40") << quint32(65536) << 1;
        QTest::newRow("0 is silent") << QStringLiteral("0") << quint32(0) << 32;
        QTest::newRow("negative refused") << QStringLiteral("-3") << quint32(30000) << 18;
        QTest::newRow("empty keeps the volume") << QString() << quint32(30000) << 18;
        QTest::newRow("text keeps the volume") << QStringLiteral("loud") << quint32(30000) << 18;
        QTest::newRow("fraction keeps the volume") << QStringLiteral("12.5") << quint32(30000) << 18;
    }
    void startLocked()
    {
        QFETCH(QString, volume);
        QFETCH(quint32, onSink);
        QFETCH(int, position);
        setSinkVolume(30000);
        writeIni(QStringLiteral("1"), QStringLiteral("1"), volume);
        auto mv = makeVolume();
        mv->panelCreated();
        QVERIFY(mv->volumeon());
        QVERIFY(mv->volumelocked());
        checkMode(*mv, MasterVolume::Locked);
        QCOMPARE(sinkVolume(), onSink);
        QCOMPARE(mv->sliderPosition(), position);

        // The next bell re-applies the level of that position.
        setSinkVolume(65536);
        mv->applylockedvolume();
        // The re-applied level comes from the slider position, not from the ini value, so "0",
        // silent at start, comes back at position 32's level; the min mirrors the cut at 65536.
        QCOMPARE(sinkVolume(), quint32(std::min<qint64>(MasterVolume::volumeForPosition(position), 65536)));
        QCOMPARE(iniValue(QStringLiteral("volume")), volume); // never written
    }

    void lockStartingAtTwentyIsReappliedAsFortyThousand()
    {
        writeIni(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("20"));
        auto mv = makeVolume();
        mv->panelCreated();
        // At start, 20 × 2000 = 40000; the same 40000 is restored after the sink was set to 10000.
        QCOMPARE(sinkVolume(), quint32(40000));
        QCOMPARE(mv->sliderPosition(), 13);
        setSinkVolume(10000);
        mv->applylockedvolume();
        QCOMPARE(sinkVolume(), quint32(40000));
    }

    void switchingOffAndOnAgainRereadsTheLock()
    {
        auto mv = makeVolume();
        mv->panelCreated();
        mv->sliderMoved(12);
        mv->lockClicked(true);
        QVERIFY(mv->volumeon());

        // setvolumecontrol returns true only when it switches the state.
        QVERIFY(mv->setvolumecontrol(false));
        checkMode(*mv, MasterVolume::Disabled);
        QVERIFY(mv->checkChecked()); // the box keeps its value
        QVERIFY(!mv->volumeon());
        QVERIFY(!mv->mastervolume());
        QVERIFY(!mv->setvolumecontrol(false)); // already off

        // While off, nothing touches the mixer.
        setSinkVolume(65536);
        mv->applylockedvolume();
        mv->sliderMoved(30);
        mv->lockClicked(false);
        QCOMPARE(sinkVolume(), quint32(65536));
        // The click made while off did not reach the settings, so lockvol stays 1.
        QCOMPARE(iniValue(QStringLiteral("lockvol")), QStringLiteral("1"));

        // The options are saved again: the lock is read anew from the settings.
        writeIni(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("5"));
        QVERIFY(mv->setvolumecontrol(true));
        checkMode(*mv, MasterVolume::Unlocked);
        // Unlocked, level 5 is ignored, and the sink's 65536 shows as position 1.
        QCOMPARE(mv->sliderPosition(), 1);
        QCOMPARE(sinkVolume(), quint32(65536));

        QVERIFY(mv->setvolumecontrol(false));
        writeIni(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("5"));
        QVERIFY(mv->setvolumecontrol(true));
        checkMode(*mv, MasterVolume::Locked);
        // Locked, level 5 is applied as 5 × 2000 = 10000, at position 28.
        QCOMPARE(sinkVolume(), quint32(10000));
        QCOMPARE(mv->sliderPosition(), 28);

        // A start while running changes nothing.
        setSinkVolume(30000);
        clsVolume *before = mv->mastervolume();
        // Switching on while already on returns false and keeps the same mixer object, sink value
        // and slider position.
        QVERIFY(!mv->setvolumecontrol(true));
        QCOMPARE(mv->mastervolume(), before);
        QCOMPARE(sinkVolume(), quint32(30000));
        QCOMPARE(mv->sliderPosition(), 28);
        QCOMPARE(log_->text(), QString());
    }

    // "volumecon" is tested as a number: 1 starts volume control, anything else leaves
    // it off without touching the mixer.
    void panelFollowsTheVolumeOption_data()
    {
        QTest::addColumn<QString>("volumecon");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QStringLiteral("1") << true;
        // "1.0" counts as 1 because the option is compared as a number; "2" does not.
        QTest::newRow("1.0") << QStringLiteral("1.0") << true;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not a number") << QStringLiteral("yes") << false;
        QTest::newRow("2") << QStringLiteral("2") << false;
    }
    void panelFollowsTheVolumeOption()
    {
        QFETCH(QString, volumecon);
        QFETCH(bool, on);
        // Every row asks for a lock at level 20, so a row that is on ends at 40000, and a row that
        // is off leaves init's 50000.
        writeIni(volumecon, QStringLiteral("1"), QStringLiteral("20"));
        int mixersMade = 0;
        // Counts the mixers made: one when volume control is on, none when it is off.
        auto mv = makeVolume([&mixersMade] {
            ++mixersMade;
            return std::make_unique<PulseMixer>();
        });
        mv->panelCreated();
        QCOMPARE(mv->volumeon(), on);
        QCOMPARE(mixersMade, on ? 1 : 0);
        QCOMPARE(sinkVolume(), on ? quint32(40000) : quint32(50000));
        if (on) {
            checkMode(*mv, MasterVolume::Locked);
        } else {
            checkMode(*mv, MasterVolume::Disabled);
            QVERIFY(!mv->checkChecked());
        }
        QCOMPARE(log_->text(), QString());
    }

    // A panel made anew starts from scratch: the old mixer goes, the lock box is reset and
    // then set by the volume start.
    void recreatingThePanelStartsAgain()
    {
        auto mv = makeVolume();
        mv->panelCreated();
        mv->sliderMoved(10);
        mv->lockClicked(true);
        clsVolume *first = mv->mastervolume();
        QVERIFY(first);

        // With the option off, a new panel is Disabled with the box cleared, not left with the
        // earlier lock; the next panel, with level 3, locks at 6000, position 30.
        writeIni(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("20"));
        mv->panelCreated();
        QVERIFY(!mv->volumeon());
        checkMode(*mv, MasterVolume::Disabled);
        QVERIFY(!mv->checkChecked());

        writeIni(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("3"));
        mv->panelCreated();
        QVERIFY(mv->volumeon());
        checkMode(*mv, MasterVolume::Locked);
        QCOMPARE(sinkVolume(), quint32(6000));
        QCOMPARE(mv->sliderPosition(), 30);
    }

    // No sound server answers: volume control is disabled, the log says so, and the bells
    // are not held up. A socket that does not exist fails at once; a server that accepts
    // the connection but never answers fails when the timeout runs out.
    void noServerDisablesVolumeControl_data()
    {
        QTest::addColumn<bool>("silentListener");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("no socket") << false << 0 << 1000;
        QTest::newRow("server never answers") << true << 1900 << 3500;
    }
    void noServerDisablesVolumeControl()
    {
        QFETCH(bool, silentListener);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        // Without a listener, nothing exists at this path; with one, connections are accepted but
        // never answered.
        const QString path = dir_->filePath(QStringLiteral("deadsocket"));
        QLocalServer listener;
        if (silentListener)
            QVERIFY(listener.listen(path));

        auto mv = makeVolume();
        QElapsedTimer timer;
        qint64 elapsed = 0;
        {
            // The guard ends before the pactl calls below, which also follow PULSE_SERVER and
            // would otherwise reach the dead socket too.
            EnvGuard server("PULSE_SERVER", "unix:" + path.toUtf8());
            timer.start();
            mv->panelCreated();
            elapsed = timer.elapsed();
        }
        qInfo("failed after %lld ms", elapsed);

        QVERIFY(!mv->volumeon());
        // A failed open still leaves a mastervolume object, and that object holds the error.
        QVERIFY(mv->mastervolume());
        QVERIFY(mv->mastervolume()->prMixerErr() != 0);
        checkMode(*mv, MasterVolume::Disabled);
        QCOMPARE(log_->text(), kNoMixerLine);
        // The bounds tell the two cases apart: a missing socket fails within a second, while a
        // silent one fails only after between 1.9 and 3.5 seconds.
        QVERIFY2(elapsed >= minMs && elapsed < maxMs, qPrintable(QString::number(elapsed)));

        // The bells go on without volume handling.
        mv->applylockedvolume();
        QCOMPARE(sinkVolume(), quint32(50000));
    }

    // The sound server has no output at all: volume control still counts as on, reads
    // give 0 and nothing is written.
    void serverWithoutSpeakers()
    {
        // The folder is short and under /tmp because the daemon's socket lies in it, and Unix
        // socket paths have a small length limit.
        QTemporaryDir folder(QStringLiteral("/tmp/vododa-pa-XXXXXX"));
        PrivateDaemon daemon(folder.path(), false);
        QVERIFY(daemon.start());

        clsVolume volume(std::make_unique<PulseMixer>(daemon.server()));
        volume.meOpenMixer();
        QCOMPARE(volume.prMixerErr(), 0);
        // A server with no sink opens without error but offers no speaker control, with a range of
        // 0 to 0 and a reading of 0.
        QVERIFY(!volume.hasSpeakerControl());
        QCOMPARE(volume.prSpeakerMinVolume(), 0);
        QCOMPARE(volume.prSpeakerMaxVolume(), 0);
        QCOMPARE(volume.prSpeakerVolume(), quint32(0));

        const QString server = daemon.server();
        auto mv = makeVolume([server] { return std::make_unique<PulseMixer>(server); });
        mv->panelCreated();
        QVERIFY(mv->volumeon());
        checkMode(*mv, MasterVolume::Unlocked);
        // The reading of 0 puts the slider at the bottom, position 32, and nothing is logged.
        QCOMPARE(mv->sliderPosition(), 32);
        QCOMPARE(log_->text(), QString());
    }

    // The sound server restarts (a desktop's audio service is restarted): the mixer
    // connects again at its next use instead of going deaf until the program restarts.
    void reconnectsAfterTheServerRestarts()
    {
        QTemporaryDir folder(QStringLiteral("/tmp/vododa-pa-XXXXXX"));
        PrivateDaemon daemon(folder.path(), true);
        QVERIFY(daemon.start());
        const QString sink = QStringLiteral("other");

        // The mixer talks to the private daemon, whose only sink is "other".
        PulseMixer mixer(daemon.server());
        QCOMPARE(mixer.open(), 0);
        QVERIFY(mixer.writeVolume(30000));
        QCOMPARE(sinkVolume(sink, daemon.server()), quint32(30000));

        // With the daemon gone, reads and writes must fail at once rather than wait on a timeout.
        daemon.stop();
        QElapsedTimer timer;
        timer.start();
        quint32 value = 0;
        QVERIFY(!mixer.readVolume(&value));
        QVERIFY(!mixer.writeVolume(20000));
        QVERIFY2(timer.elapsed() < 1000, "a gone server must fail at once");

        // The daemon returns on the same socket, and the next write reconnects without another
        // open().
        QVERIFY(daemon.start());
        QVERIFY(mixer.writeVolume(20000));
        QCOMPARE(sinkVolume(sink, daemon.server()), quint32(20000));
        QVERIFY(mixer.readVolume(&value));
        QCOMPARE(value, quint32(20000));
    }
};

// A main without GUI: the QCoreApplication serves QProcess, QLocalServer and QSignalSpy.
QTEST_GUILESS_MAIN(MasterVolumeSoundTest)
#include "test_mastervolume_sound.moc"
