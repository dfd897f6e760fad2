// The state of a bell PC for monitoring: the active plan, what today runs, the next bell,
// today's bells and their verdicts from the day file, and whether the program runs.
// `vododa --status` prints it as one JSON object; the running program keeps the same figures
// in log/vododa.prom, in Prometheus's text format, for node_exporter's textfile collector.
#pragma once

#include "core/dayrule.h"
#include "engine/bellsahead.h"
#include "playback/belltally.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

namespace vododa {

class AppSettings;
class Store;

// This computer's clock against the time servers, as the running program last found it.
struct ClockStatus {
    std::optional<qint64> offsetMs;   // standard time minus system time; none: not measured
    QString server;                   // the server that answered
    QDateTime checked;                // when it answered
    std::optional<bool> synchronized; // what the system's time service says; none: unknown
};

struct StatusReport {
    QString plan; // the active plan; empty when none
    DayRun today; // what today runs
    std::optional<ComingBell> next;
    BellTally bells;
    bool running = false;
    // Whether the running program holds the PC awake: "held", "released" or
    // "unavailable: <why>" (from log/awake.state, which the running program keeps).
    QString awake = QStringLiteral("released");
    QString problem; // why the store could not be read (Chinese); empty when it could
    // What the running program does with today: "normal", "paused", or "weekday" (the
    // operator chose another weekday's bells for the rest of today).
    QString mode = QStringLiteral("normal");
    // Something about the running program that needs a look (Chinese); empty when none.
    QString warning;
    ClockStatus clock;

    // The next bell falls on today's date.
    bool bellsDueToday() const;
    // 0 when all is well; 1 when today has a silent or a missed bell, when bells are still due
    // today and no copy of the program runs, when the store could not be read, when there is a
    // warning about the running program, or when the clock is more than 30 s off.
    int exitStatus() const;

    QJsonObject json() const;
    // The Prometheus text; up: whether the program is running (0 is written as it ends).
    QByteArray prometheus(bool up) const;
};

class Status {
public:
    // The file in the program folder where the running program keeps its awake state.
    static QString awakeStatePath(const QString &programFolder);
    // The file where the running program keeps what it runs: its plan, today, its next bell
    // and its mode, as --status prints them, and when it wrote them ("written"). Rewritten
    // when any of it changes and every minute; removed when the program ends.
    static QString runningStatePath(const QString &programFolder);
    // How old the running program's state may be before it counts as not kept up.
    static constexpr int runningStateMaxAgeSeconds = 150;
    // The running state's text for a report written at a moment.
    static QByteArray runningStateText(const StatusReport &report, const QDateTime &written);
    // Takes plan, today, next bell, mode and clock from a running state's text into report; false
    // (report untouched) when the text is not one, or was written on another day or longer
    // ago than allowed; why then says so (Chinese).
    static bool takeRunningState(StatusReport &report, const QByteArray &text,
                                 const QDateTime &now, QString *why);
    // "2026-10-10T08:00:00".
    static QString timestamp(const QDateTime &at);

    // Plan, today and the next bell from the store and bell.ini as they are at now. A store
    // another program holds is waited for as the store's own wait says; when it cannot be
    // read, problem says why and today and the next bell stay as report had them.
    static void readPlan(StatusReport &report, Store &store, AppSettings &settings,
                         const QDateTime &now);

    // The whole report of a program folder, read without writing anything: bell.ini,
    // data.dat opened read only, today's day file in log/, the program's lock. While a copy
    // runs, its plan, today and next bell are what that copy says it runs (its running state);
    // when it keeps none, they come from the files and a warning says so.
    static StatusReport of(const QString &programFolder, const QDateTime &now);

    // --status: whether the arguments ask for it; running it prints the JSON object and
    // returns the exit status (2 for wrong use).
    static bool wanted(const QStringList &args);
    static int run(const QStringList &args, const QString &programFolder, QTextStream &out,
                   QTextStream &err);

    // Writes text to path atomically (the reader sees the old file or the new one, never
    // part of one); false when it could not be written.
    static bool writeFile(const QString &path, const QByteArray &text);
};

} // namespace vododa
