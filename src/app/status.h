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

    // The next bell falls on today's date.
    bool bellsDueToday() const;
    // 0 when all is well; 1 when today has a silent or a missed bell, when bells are still due today and
    // no copy of the program runs, or when the store could not be read.
    int exitStatus() const;

    QJsonObject json() const;
    // The Prometheus text; up: whether the program is running (0 is written as it ends).
    QByteArray prometheus(bool up) const;
};

class Status {
public:
    // The file in the program folder where the running program keeps its awake state.
    static QString awakeStatePath(const QString &programFolder);
    // "2026-10-10T08:00:00".
    static QString timestamp(const QDateTime &at);

    // Plan, today and the next bell from the store and bell.ini as they are at now. A store
    // another program holds is waited for as the store's own wait says; when it cannot be
    // read, problem says why and today and the next bell stay as report had them.
    static void readPlan(StatusReport &report, Store &store, AppSettings &settings,
                         const QDateTime &now);

    // The whole report of a program folder, read without writing anything: bell.ini,
    // data.dat opened read only, today's day file in log/, the program's lock.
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
