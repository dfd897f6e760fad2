// The loudness of the bell files the program has seen, and the measuring of new ones.
//
// What was measured lives in the store (table loudness) and, for the program's thread, in a
// table in memory loaded once at start, so that nothing the program asks here waits for the
// store or for a measurement: the level of a bell is decided from memory as it starts.
// Measurements run on a thread of their own at the lowest priority the system has (idle: it
// runs only on a processor with nothing else to do), one file at a time, and write each result
// to the store with their own connection. A bell that is about to ring or rings holds them off:
// the measurement under way is given up and made again later.
//
// A file is measured when it is first seen (a bell point or a quick bell naming it, a bell
// played from it) and again when its size or time of last change differ from those measured.
// Playlists and stream addresses are not measured: their sound is not known in advance.
#pragma once

#include "core/loudness.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vododa {

class AppSettings;

class LoudnessBook : public QObject {
    Q_OBJECT
public:
    // storePath: data.dat (its table loudness); empty: nothing is kept between runs.
    explicit LoudnessBook(const QString &storePath, QObject *parent = nullptr);
    ~LoudnessBook() override;

    // Starts the measuring thread: it reads what the store holds, then measures what is
    // waiting. Until that is read, every file counts as not measured.
    void start();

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

    // Waits, running this thread's events, until nothing is in line or being measured;
    // false when ms passed first. For tests and benchmarks.
    bool waitUntilIdle(int ms);
    // Files measured since start (for tests and benchmarks).
    int measuredCount() const { return measuredCount_; }

signals:
    // A measurement is in (also for a file found to have no sound).
    void measured(const QString &path);
    // The records of the store are loaded.
    void loaded();

private:
    class Worker;
    void take(const LoudnessRecord &record);
    void takeAll(const QList<LoudnessRecord> &records);
    void dropPending(const QString &path);

    QString storePath_;
    std::shared_ptr<Worker> worker_;
    QHash<QString, LoudnessRecord> records_;
    QSet<QString> pending_;                 // in line or being measured
    bool loaded_ = false;                   // the store's records are in
    QStringList deferred_;                  // asked for before they were
    QHash<QString, LoudnessRecord> failed_; // could not be decoded (not tried again unchanged)
    bool on_ = false;
    double target_ = DefaultLoudnessTarget;
    int bellHoldMs_ = 20000;
    int measuredCount_ = 0;
};

} // namespace vododa
