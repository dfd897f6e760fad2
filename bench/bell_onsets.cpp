// How close to its second a bell is heard: the real program's engine, ringer and player ring
// a day of bells at known whole seconds, in real time, into the sound server's null sink; the
// recording of its monitor gives each bell's first sound. Prints the error of each bell (first
// sound minus the bell's second), then the median and the worst. Run it inside a PulseAudio
// daemon with a null sink, also with the output suspended when idle:
//   scripts/with-pulse build/bench/bench_bell_onsets [--midi] [--no-cue] [--no-heard]
//       [--measuring] [--bells N] [--spacing S]
//   WITH_PULSE_SUSPEND=1 scripts/with-pulse build/bench/bench_bell_onsets
// With suspend on idle the bells are far enough apart for the output to fall asleep between
// them; the recorder does not keep it awake. The program's own check that each bell was heard
// runs as in the program; --no-heard leaves it out, to compare. --measuring keeps loudness
// measurements running all the time on a thread of idle priority (a long file and a MIDI tune,
// over and over, without the pause a bell makes the program's own measurements take): the
// worst case of measuring beside the bells.
#include "app/application.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "engine/bellengine.h"
#include "playback/heardcheck.h"
#include "playback/loudnessmeter.h"
#include "playback/vlcplayer.h"
#include "shell/mainwindow.h"
#include "support/audiocapture.h"
#include "support/soundfixtures.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace vododa;
using namespace vododa::test;

namespace {

// The player as it was before bells were cued: every call but the cue goes through.
class UncuedPlayer final : public MediaPlayer {
public:
    explicit UncuedPlayer(VlcPlayer &inner) : inner_(inner)
    {
        connect(&inner_, &MediaPlayer::error, this, &MediaPlayer::error);
    }
    void setAutoStart(bool on) override { inner_.setAutoStart(on); }
    void setSource(const QString &source) override { inner_.setSource(source); }
    QString source() const override { return inner_.source(); }
    void setRepeatCount(int count) override { inner_.setRepeatCount(count); }
    void setVolume(int centibels) override { inner_.setVolume(centibels); }
    int volume() const override { return inner_.volume(); }
    int playState() const override { return inner_.playState(); }
    void stop() override { inner_.stop(); }
    double duration() const override { return inner_.duration(); }

private:
    VlcPlayer &inner_;
};

bool suspendOnIdleLoaded()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("module-suspend-on-idle"));
}

void waitUntil(const AudioCapture &capture, double t)
{
    while (capture.elapsed() < t) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// The end of the sound that begins at `from`: the first 50 ms of silence after it.
double endOfSound(const AudioCapture &capture, double from, double limit)
{
    double t = from;
    int quiet = 0;
    while (t < limit && quiet < 5) {
        quiet = capture.rmsDb(t, t + 0.01) > -50.0 ? 0 : quiet + 1;
        t += 0.01;
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VODODA_POWER", "dry-run");
    QApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    const bool midi = args.contains(QStringLiteral("--midi"));
    const bool cue = !args.contains(QStringLiteral("--no-cue"));
    const bool heard = !args.contains(QStringLiteral("--no-heard"));
    const bool measuring = args.contains(QStringLiteral("--measuring"));
    auto option = [&](const QString &name, int fallback) {
        const int i = int(args.indexOf(name));
        return i >= 0 && i + 1 < args.size() ? std::max(1, args.at(i + 1).toInt()) : fallback;
    };
    const bool suspend = suspendOnIdleLoaded();
    const int bells = option(QStringLiteral("--bells"), 20);
    // A bell lasts about a second; with suspend on idle the output sleeps a second after it,
    // and the next bell is requested 3 s before its time.
    const int spacing = option(QStringLiteral("--spacing"), suspend ? 7 : 4);

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("music"));
    const QString name = midi ? QStringLiteral("music/bell.mid") : QStringLiteral("music/bell.wav");
    const bool made = midi ? writeMidiFile(dir.filePath(name), {{72, 110, 240}, {76, 110, 240}, {79, 110, 480}})
                           : writeToneWav(dir.filePath(name), 660, 1.0, -6.0);
    if (!made) {
        std::fprintf(stderr, "cannot make the bell sound\n");
        return 1;
    }

    std::atomic<bool> quit{false};
    std::atomic<int> measured{0};
    std::unique_ptr<QThread> background;
    // Made before the bells' times are chosen: writing two minutes of sound takes a while.
    if (measuring) {
        const QStringList files = {dir.filePath(QStringLiteral("long.wav")),
                                   dir.filePath(QStringLiteral("tune.mid"))};
        if (!writeToneWav(files[0], 440, 120.0, -12.0) ||
            !writeMidiFile(files[1], {{60, 100, 960}, {64, 100, 960}, {67, 100, 1920}})) {
            std::fprintf(stderr, "cannot make the files to measure\n");
            return 1;
        }
        background.reset(QThread::create([&quit, &measured, files] {
            LoudnessMeter meter;
            for (int n = 0; !quit; ++n) {
                LoudnessReading r;
                if (meter.measure(files[n % 2], &r, &quit) == LoudnessMeter::Outcome::Measured)
                    ++measured;
            }
        }));
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime first = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()))
                                .addSecs(6);
    QList<QDateTime> times;
    for (int i = 0; i < bells; ++i)
        times << first.addSecs(qint64(i) * spacing);
    if (times.last().date() != now.date()) {
        std::fprintf(stderr, "too close to midnight\n");
        return 1;
    }
    {
        AppSettings s(dir.path());
        s.ensureDefaultIni();
        s.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("测试"));
        Store store(s.storePath());
        if (!store.prepare() || !store.addPlan(QStringLiteral("测试"))) {
            std::fprintf(stderr, "cannot write the timetable\n");
            return 1;
        }
        for (const QDateTime &t : times) {
            BellRow row;
            row.plan = QStringLiteral("测试");
            row.playtime = timetext(t.time());
            row.playname = name;
            row.volu = 100;
            row.xq.fill(QStringLiteral("是"));
            row.playqu = QStringLiteral("10000000");
            store.addPoint(row);
        }
    }

    AudioCapture capture(AudioCapture::Mode::LetsSinkSuspend);
    QString why;
    if (!capture.start(&why)) {
        std::fprintf(stderr, "%s (run inside scripts/with-pulse)\n", qPrintable(why));
        return 1;
    }
    capture.mark();
    const qint64 wallAtMark = QDateTime::currentMSecsSinceEpoch();
    const auto at = [&](const QDateTime &t) { return (t.toMSecsSinceEpoch() - wallAtMark) / 1000.0; };

    Dialogs::setScripted(true);
    VlcPlayer vlc;
    UncuedPlayer uncued(vlc);
    MediaPlayer *player = cue ? static_cast<MediaPlayer *>(&vlc) : &uncued;
    Application app(dir.path(), systemClock(), systemTimers(), player);
    app.setHeardCheck(heard);
    app.start();
    if (app.engine().daytable().size() != bells) {
        std::fprintf(stderr, "the day table holds %d bells, not %d\n", int(app.engine().daytable().size()), bells);
        return 1;
    }
    if (background)
        background->start(QThread::IdlePriority);

    std::printf("%d %s bells %d s apart, %s, %s, %s%s\n", bells, midi ? "MIDI" : "wav", spacing,
                cue ? "cued during the lead time" : "not cued",
                heard ? "heard-check on" : "heard-check off",
                suspend ? "output suspended when idle" : "output always on",
                measuring ? ", loudness measured all the time" : "");
    QList<double> errors;
    int asleep = 0, early = 0;
    for (int i = 0; i < bells; ++i) {
        const double bellAt = at(times[i]);
        // Just before the bell is requested: is the output asleep?
        waitUntil(capture, bellAt - 3.05);
        const bool slept = capture.sinkSuspended();
        asleep += slept ? 1 : 0;
        waitUntil(capture, bellAt + 0.6);
        while (capture.recordedUntil() < bellAt + 0.5 && capture.elapsed() < bellAt + 3.0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto onset = capture.onset(-50.0, bellAt - 2.0);
        // Nothing heard from the request to the bell, once the bell before has died away.
        double quietFrom = bellAt - 3.2;
        if (i > 0) {
            if (const auto previous = capture.onset(-50.0, at(times[i - 1]) - 2.0))
                quietFrom = std::max(quietFrom, endOfSound(capture, *previous, bellAt));
        }
        const bool quietBefore = capture.silentBetween(quietFrom, bellAt - 0.03, -50.0);
        early += quietBefore ? 0 : 1;
        if (!onset || *onset > bellAt + 0.5) {
            std::printf("bell %2d %s  not heard%s\n", i + 1, qPrintable(timetext(times[i].time())),
                        slept ? "  (output was asleep)" : "");
            continue;
        }
        const double ms = (*onset - bellAt) * 1000.0;
        errors << ms;
        std::printf("bell %2d %s  %+6.1f ms%s%s\n", i + 1, qPrintable(timetext(times[i].time())), ms,
                    slept ? "  (output was asleep)" : "", quietBefore ? "" : "  SOUND BEFORE ITS TIME");
        std::fflush(stdout);
    }
    waitUntil(capture, at(times.last()) + 2.0);
    if (background) {
        quit = true;
        background->wait();
        std::printf("loudness measurements made meanwhile: %d\n", int(measured));
    }

    std::sort(errors.begin(), errors.end());
    if (errors.isEmpty()) {
        std::printf("no bell was heard\n");
        return 1;
    }
    const double median = errors.size() % 2 ? errors[errors.size() / 2]
                                            : (errors[errors.size() / 2 - 1] + errors[errors.size() / 2]) / 2;
    std::printf("heard %d of %d; output asleep before %d; sound before its time %d\n", int(errors.size()), bells,
                asleep, early);
    std::printf("median %+.1f ms, earliest %+.1f ms, worst %+.1f ms\n", median, errors.first(), errors.last());
    if (HeardCheck *check = app.heardCheck())
        std::printf("the program's own check: %d rung, %d silent\n", check->played(), check->silent());
    app.settings().exitmode = 4;
    app.mainWindow().close();
    return 0;
}
