// Whether a bell was heard: while a bell starts, the monitor of the sound output it plays into
// is recorded for its first seconds and its level measured; the output's mute switch and
// volume are read at the same moment. A bell that made no sound at the output gets a line in
// the log with its time, its target and the reason, and is reported (the tray shows a
// warning); a bell that was heard adds nothing to the log, only a line to the day file (as
// does one that is not judged), so that every verdict of a day can be counted there. A count
// per day ("N 个铃声已播出，M 个无声") goes to the day file when the date changes and when the
// program ends.
//
// The recording runs on a PulseAudio connection of its own, wholly asynchronous, opened when a
// bell starts and closed when its verdict is in: the bell's start never waits for it, and
// between bells nothing runs. The record stream does not keep the output awake. On Windows a
// thread of its own records the default output through a WASAPI loopback capture in the same
// way (winheardcheck.cpp); an output that cannot be recorded there gives no verdict.
//
// What cannot be judged is only counted: a program run as a bell, and a stream (an address
// such as http://…, or a playlist file that names one), whose sound may take longer than the
// window to arrive.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace vododa {

class Clock;
class LogBook;

class HeardCheck : public QObject {
    Q_OBJECT
public:
    enum class Verdict { Heard, Silent, NotJudged };
    enum class Reason { None, Muted, LowVolume, NoSound, NoDevice };
    Q_ENUM(Verdict)
    Q_ENUM(Reason)

    // An output below this volume (per cent of full volume) is not audible on a loudspeaker.
    static constexpr int audiblePercent = 10;
    // A 20 ms block counts as sound when its peak reaches this level (dB full scale).
    static constexpr double soundDb = -60.0;
    // A bell is heard once this much of sound reached the output.
    static constexpr int heardMs = 100;

    // server: a PulseAudio server address; empty uses the client's default.
    HeardCheck(LogBook &log, const Clock &clock, QString server = QString(),
               QObject *parent = nullptr);
    ~HeardCheck() override;

    // How long the output is listened to at most (default 4000 ms).
    void setWindowMs(int ms) { windowMs_ = ms; }
    int windowMs() const { return windowMs_; }

    // A bell began to sound. target: the bell as the operator knows it; source: what the
    // player was given (empty: a program was run). A check still running for an earlier bell
    // ends with what it has found so far.
    void bellStarted(const QString &target, const QString &source);

    // Whether a source's sound can be judged: a file or a playlist of files, not a stream.
    static bool judgeable(const QString &source);

    // Writes the count of the day counted so far into that day's file and starts a new count.
    void closeDay();
    // The date changed: the day counted so far is closed.
    void dateChanged();

    int played() const { return played_; }
    int silent() const { return silent_; }
    bool checking() const { return listening_ != nullptr; }
    // The text of a silent bell's reason.
    static QString reasonText(Reason reason, int percent);
    // The day file's count line.
    static QString summaryText(int played, int silent);
    // The day file's line of a bell that was heard or not judged (a silent one has the log's
    // line): "8:00:00 的铃声已听到（music/bell.wav）", "8:00:00 的铃声未作判断（…）".
    static QString verdictText(Verdict verdict, const QString &bellTime, const QString &target);
    // When the bell whose verdict was given last began (whole seconds); set from the moment
    // judged is emitted for it.
    const QDateTime &judgedBellAt() const { return bellAt_; }

signals:
    // Every verdict; line is the log line of a silent bell (empty otherwise).
    void judged(vododa::HeardCheck::Verdict verdict, vododa::HeardCheck::Reason reason,
                const QString &line);
    // A silent bell, with its log line.
    void silentBell(const QString &line);

private:
    struct Listening;
    // Collects the verdict of check id (ignored when that check is over) and reports it.
    void finish(quint64 id);
    // Counts and reports the verdict of the bell that began last.
    void report(Verdict verdict, Reason reason, int percent);
    // Settles the running check now and reports it.
    void settleNow(Verdict verdict, Reason reason);
    void onWindowEnd();
    void stopListening();

    LogBook &log_;
    const Clock &clock_;
    QString server_;
    int windowMs_ = 4000;
    QTimer window_;

    std::unique_ptr<Listening> listening_;
    quint64 nextId_ = 0;
    QString target_;
    QString bellTime_;
    QDateTime bellAt_;

    // Windows: the log has said once that the output cannot be listened to.
    bool unavailableNoted_ = false;

    QDate day_;
    int played_ = 0;
    int silent_ = 0;
};

} // namespace vododa
