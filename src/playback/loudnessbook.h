// The loudness of the bell files the program has seen, and the measuring of new ones.
//
// What was measured lives in the store (table loudness) and, for the program's thread, in a
// table in memory loaded once at start, so that nothing the program asks here waits for the
// store or for a measurement: the level of a bell is decided from memory as it starts.
// Measurements run in a process of their own (the program started with --measure-loudness, see
// loudnesschild.h) at the lowest ordinary priority, one file at a time; it writes each result
// to the store with its own connection and tells it here. It shares no lock with the player.
// Nothing is measured while a bell is near or sounds (the quiet test the program gives, and
// every bell the player cues holds measurements off): the measuring process is killed at once,
// and the file it was measuring is measured again later.
//
// A file is measured when it is first seen (a bell point or a quick bell naming it, a bell
// played from it) and again when its size or time of last change differ from those measured.
// Playlists and stream addresses are not measured: their sound is not known in advance.
#pragma once

#include "core/loudness.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTemporaryDir;

namespace vododa {

class AppSettings;

class LoudnessBook : public QObject {
    Q_OBJECT
public:
    // storePath: data.dat (its table loudness); empty: nothing is kept between runs.
    // program: the vododa program that measures (started with --measure-loudness); empty:
    // nothing is measured.
    explicit LoudnessBook(const QString &storePath, const QString &program = thisProgram(),
                          QObject *parent = nullptr);
    ~LoudnessBook() override;

    // The running program when it is vododa itself (it can measure); empty otherwise.
    static QString thisProgram();

    // Reads what the store holds (on a thread of its own), then measures what is waiting.
    // Until that is read, every file counts as not measured.
    void start();

    // While this says so (a bell is near or sounds), nothing is measured; asked before each
    // file and every second while one is measured.
    void setQuietWhen(std::function<bool()> quiet) { quiet_ = std::move(quiet); }

    // Evening out: on or off, and the target loudness in LUFS.
    void setEvening(bool on, double target);
    bool evening() const { return on_; }
    double target() const { return target_; }

    // What was measured of the file as it is now; nullopt when it was not measured (or has
    // changed since). A file not measured is put in line.
    std::optional<LoudnessReading> readingOf(const QString &path);
    // Puts a file in line to be measured unless it is measured already, in line, or no file
    // that can be measured.
    void measureLater(const QString &path);
    void measureLater(const QStringList &paths);

    // The factor for a bell about to sound from this source (the player asks as it starts or
    // cues one): 1 when evening out is off, for a playlist or stream, and for a file not yet
    // measured (then put in line). Also holds measurements off for holdMs.
    float levelFor(const QString &source);
    // No measurement runs for ms milliseconds from now; one under way is given up.
    void holdFor(int ms);
    // How long a bell holds measurements off (default: 20 s, a bell's lead time and onset).
    void setBellHold(int ms) { bellHoldMs_ = ms; }

    // Whether a file name is one measured here (a sound file, no playlist).
    static bool measurable(const QString &path);
    // The file a bell target (as typed or stored; a quick-bell key stands for its target)
    // plays, as the player is given it, when it is one file measured here; empty otherwise.
    static QString fileOf(const QString &target, AppSettings &settings);
    // The measured loudness of a target's file (nullopt: none, or not measured yet, then it
    // is put in line).
    std::optional<LoudnessReading> readingOfTarget(const QString &target, AppSettings &settings);
    // What is shown beside a target: "−18.2 LUFS", "无声", "响度待测" while it waits to be
    // measured, empty for a target that is not one sound file.
    QString captionFor(const QString &target, AppSettings &settings);
    // For the targets of a plan, in order: a note for each one much louder or quieter than
    // the plan's median ("偏响 8.3 LU", "偏轻 7.0 LU", more than LoudnessOutlierLu away), empty
    // for the others and for targets not measured.
    QStringList outlierNotes(const QStringList &targets, AppSettings &settings);

    // Whether nothing is in line or being measured (and the store's records are in).
    bool isIdle() const;
    // Waits, running this thread's events, until isIdle(); false when ms passed first. For
    // tests and benchmarks.
    bool waitUntilIdle(int ms);
    // Files measured since start (for tests and benchmarks).
    int measuredCount() const { return measuredCount_; }
    // Answers of the measuring process since start, of every kind (for tests: progress).
    int answerCount() const { return answerCount_; }
    // The measuring process while a file is being measured (0: none).
    qint64 measuringPid() const;
    QString measuringFile() const { return inFlight_; }

signals:
    // A measurement is in (also for a file found to have no sound).
    void measured(const QString &path);
    // The records of the store are loaded.
    void loaded();

private:
    class Loader;
    void take(const LoudnessRecord &record);
    void takeAll(const QList<LoudnessRecord> &records);
    void dropPending(const QString &path);
    void enqueue(const QString &path);

    // Starts the next file when nothing holds measurements off; kills the measuring process
    // when something does.
    void pump();
    bool quietNow() const;
    bool startChild();
    void stopChild();
    void onChildOutput();
    void onChildFinished();
    void onAnswer(const QByteArray &line);

    QString storePath_;
    QString program_;
    std::shared_ptr<Loader> loader_;
    std::function<bool()> quiet_;
    std::deque<QString> line_;              // waiting to be measured
    QProcess *child_ = nullptr;             // the measuring process
    QString inFlight_;                      // the file it is measuring
    bool killed_ = false;                   // killed by us: the file is measured again later
    bool ending_ = false;                   // its input is closed: it ends by itself
    bool unavailable_ = false;              // the measuring process cannot be started
    std::unique_ptr<QTemporaryDir> scratch_; // the measuring process's temporary files
    QTimer tick_;                           // while files wait or are measured
    QDeadlineTimer holdUntil_;
    QHash<QString, LoudnessRecord> records_;
    QSet<QString> pending_;                 // in line or being measured
    bool loaded_ = false;                   // the store's records are in
    QStringList deferred_;                  // asked for before they were
    QHash<QString, LoudnessRecord> failed_; // could not be decoded (not tried again unchanged)
    bool on_ = false;
    double target_ = DefaultLoudnessTarget;
    int bellHoldMs_ = 20000;
    int measuredCount_ = 0;
    int answerCount_ = 0;
};

} // namespace vododa
