/*
 * Builds the monitoring report for a program folder and renders it as JSON and as Prometheus text.
 * Status::of picks the source: while the folder's lock is held it takes the running copy's
 * log/running.json through takeRunningState, and otherwise, or when that state is refused, it
 * opens the store read only and works out the plan, today and the next bell through readPlan. Bell
 * counts always come from today's day file, and the awake state comes from log/awake.state. The
 * running program writes its state with runningStateText and writeFile, so json() and
 * takeRunningState must keep the same keys and encodings. run prints the compact JSON and turns
 * the report into an exit status.
 */
#include "app/status.h"

#include "app/singleinstance.h"
#include "core/clockjudge.h"
#include "core/offsettext.h"
#include "core/settings.h"
#include "core/store.h"
#include "settings/timesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

namespace vododa {

namespace {

QString storeProblem(Store &store, const QString &path)
{
    // A busy store, held by another program, reports the store's own message; any other failure
    // names the data file's path.
    return store.lastBusy() ? store.busyMessage()
                            : QStringLiteral("无法读取数据文件 %1，下一个铃声不明。").arg(path);
}

// One metric family of the text format: its help, its type and its samples.
void family(QByteArray &out, const char *name, const char *help,
            const QList<std::pair<QByteArray, qint64>> &samples)
{
    // HELP and TYPE lines are written even when samples is empty, so a family with no value still
    // appears, just without a sample line; every family is typed gauge.
    out += QByteArrayLiteral("# HELP ") + name + ' ' + QByteArray(help) + '\n';
    out += QByteArrayLiteral("# TYPE ") + name + " gauge\n";
    // labels are appended raw after the name, so they must already be braced (such as
    // {state="started"}) or be empty; for example, vododa_up with empty labels and value 1 gives
    // "vododa_up 1".
    for (const auto &[labels, value] : samples)
        out += name + labels + ' ' + QByteArray::number(value) + '\n';
}

} // namespace

bool StatusReport::bellsDueToday() const
{
    // Only the date part is compared, so a next bell tomorrow gives false, and so does having no
    // next bell.
    return next && next->at.date() == today.date;
}

int StatusReport::exitStatus() const
{
    // Any problem text, any warning, or one silent or missed bell is enough for 1, before the
    // clock or the running state is looked at.
    if (!problem.isEmpty() || !warning.isEmpty() || bells.silent > 0 || bells.missed > 0)
        return 1;
    // The absolute value is compared, so a clock that is too slow or too fast both count; an
    // offset that was never measured never counts.
    if (clock.offsetMs && qAbs(*clock.offsetMs) > ClockJudge::warnedBeyondMs)
        return 1;
    // Parsed as (!running && bellsDueToday()) ? 1 : 0, so a stopped program counts only while a
    // bell is still due today; after the day's last bell it gives 0.
    return !running && bellsDueToday() ? 1 : 0;
}

QJsonObject StatusReport::json() const
{
    QJsonObject o;
    // An empty plan is written as null, which takeRunningState accepts along with a string.
    o.insert(QStringLiteral("plan"), plan.isEmpty() ? QJsonValue() : QJsonValue(plan));
    // The kind is written as its dayKindKey text; takeRunningState turns it back by trying each
    // DayKind in turn.
    o.insert(QStringLiteral("today"),
             QJsonObject{{QStringLiteral("date"), today.date.toString(Qt::ISODate)},
                         {QStringLiteral("kind"), dayKindKey(today.kind)},
                         {QStringLiteral("weekday"), today.weekday}});
    // next_bell is either null or an object with at and target; takeRunningState refuses any other
    // JSON type here.
    o.insert(QStringLiteral("next_bell"),
             next ? QJsonValue(QJsonObject{{QStringLiteral("at"), Status::timestamp(next->at)},
                                           {QStringLiteral("target"), next->target}})
                  : QJsonValue());
    o.insert(QStringLiteral("bells"),
             QJsonObject{{QStringLiteral("started"), bells.started},
                         {QStringLiteral("heard"), bells.heard},
                         {QStringLiteral("silent"), bells.silent},
                         {QStringLiteral("missed"), bells.missed}});
    o.insert(QStringLiteral("last_bell"),
             bells.hasLast()
                 ? QJsonValue(QJsonObject{
                       {QStringLiteral("at"), Status::timestamp(bells.lastAt)},
                       {QStringLiteral("verdict"), BellTally::verdictKey(bells.lastVerdict)}})
                 : QJsonValue());
    o.insert(QStringLiteral("running"), running);
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("awake"), awake);
    o.insert(QStringLiteral("warning"), warning.isEmpty() ? QJsonValue() : QJsonValue(warning));
    // Unknown fields come out as null rather than as 0, false or an empty string.
    const auto orNull = [](bool known, const QJsonValue &value) {
        return known ? value : QJsonValue();
    };
    // server and checked are null whenever no offset was measured, even if they hold values;
    // checked is also null when it is invalid, and synchronized is null when unknown.
    o.insert(
        QStringLiteral("clock"),
        QJsonObject{
            {QStringLiteral("offset_ms"),
             orNull(bool(clock.offsetMs), double(clock.offsetMs.value_or(0)))},
            {QStringLiteral("server"), orNull(clock.offsetMs.has_value(), clock.server)},
            {QStringLiteral("checked"),
             orNull(clock.offsetMs && clock.checked.isValid(), Status::timestamp(clock.checked))},
            {QStringLiteral("synchronized"),
             orNull(clock.synchronized.has_value(), clock.synchronized.value_or(false))}});
    return o;
}

QByteArray StatusReport::prometheus(bool up) const
{
    QByteArray out;
    family(out, "vododa_up", "打铃程序正在运行时为 1", {{QByteArray(), up ? 1 : 0}});
    family(out, "vododa_bells_today",
           "今天的铃声数：started 已播出，heard 已听到，silent 无声，missed 因睡眠或系统时间变动"
           "未能播放（按日志文件）",
           {{QByteArrayLiteral("{state=\"started\"}"), bells.started},
            {QByteArrayLiteral("{state=\"heard\"}"), bells.heard},
            {QByteArrayLiteral("{state=\"silent\"}"), bells.silent},
            {QByteArrayLiteral("{state=\"missed\"}"), bells.missed}});
    // The two timestamp families get a sample only when a time exists; otherwise family() writes
    // them with headers and no value.
    QList<std::pair<QByteArray, qint64>> nextSample, lastSample;
    if (next)
        nextSample.append({QByteArray(), next->at.toSecsSinceEpoch()});
    if (bells.hasLast())
        lastSample.append({QByteArray(), bells.lastAt.toSecsSinceEpoch()});
    family(out, "vododa_next_bell_timestamp_seconds",
           "下一个铃声的时间（Unix 时间，秒）；没有铃声时无值", nextSample);
    family(out, "vododa_last_bell_timestamp_seconds",
           "今天上一个铃声开始的时间（Unix 时间，秒）；今天还没有铃声时无值", lastSample);
    // Only the mode "paused" gives 1; "weekday" gives 0.
    family(out, "vododa_paused", "打铃已暂停时为 1",
           {{QByteArray(), mode == QLatin1String("paused") ? 1 : 0}});
    family(out, "vododa_last_bell_silent", "今天上一个铃声无声时为 1",
           {{QByteArray(),
             bells.hasLast() && bells.lastVerdict == HeardCheck::Verdict::Silent ? 1 : 0}});
    // In seconds with their fraction: the one family that is not a whole number.
    const char *offset = "vododa_clock_offset_seconds";
    // Written by hand because family() formats only whole qint64 values.
    out += QByteArrayLiteral("# HELP ") + offset +
        QByteArray(" 标准时间减系统时间（秒，正数为系统时间慢），按时间服务器最近一次的答复；"
                   "未核对时无值\n");
    out += QByteArrayLiteral("# TYPE ") + offset + " gauge\n";
    // For example, offsetMs 1234 gives "vododa_clock_offset_seconds 1.234" and -50 gives -0.050;
    // with no measurement the family has only its two header lines.
    if (clock.offsetMs)
        out += offset + QByteArrayLiteral(" ") +
            QByteArray::number(double(*clock.offsetMs) / 1000.0, 'f', 3) + '\n';
    return out;
}

QString Status::timestamp(const QDateTime &at)
{
    // Local wall time to the second, with no zone offset; takeRunningState reads it back with
    // Qt::ISODate.
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void Status::readPlan(StatusReport &report, Store &store, AppSettings &settings,
                      const QDateTime &now)
{
    // The plan comes from bell.ini first, so it stays set even when the store reads below fail.
    report.plan = settings.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    // decide runs before the store outcome is checked; its result is used only when that outcome
    // is Done.
    const DayRun today = DayRule::decide(store, report.plan, now.date());
    if (store.lastOutcome() != Store::Outcome::Done) {
        report.problem = storeProblem(store, settings.storePath());
        return;
    }
    BellsAhead ahead(store, report.plan);
    const std::optional<ComingBell> next = ahead.next(now);
    // Reading the bells ahead is a separate store read with its own outcome, so it is checked on
    // its own.
    if (ahead.outcome() != Store::Outcome::Done) {
        report.problem = storeProblem(store, settings.storePath());
        return;
    }
    // The report is assigned only after both reads succeed, so a failure leaves today and next as
    // they were.
    report.today = today;
    report.next = next;
    report.problem.clear();
}

QByteArray Status::runningStateText(const StatusReport &report, const QDateTime &written)
{
    // The same keys that json() writes, plus "written", which is what takeRunningState checks the
    // state's age against.
    QJsonObject o = report.json();
    o.insert(QStringLiteral("written"), timestamp(written));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool Status::takeRunningState(StatusReport &report, const QByteArray &text, const QDateTime &now,
                              QString *why)
{
    // Records the reason only when why is non-null and always returns false; every refusal happens
    // before report is touched.
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString unreadable =
        QStringLiteral("正在运行的程序留下的运行状态无法读取，计划和下一个铃声按数据文件推算。");
    QJsonParseError error;
    // Valid JSON that is not an object yields an empty object here and is refused further down,
    // because written is then missing.
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    if (error.error != QJsonParseError::NoError)
        return refuse(unreadable);
    const QDateTime written =
        QDateTime::fromString(o.value(QStringLiteral("written")).toString(), Qt::ISODate);
    const QJsonObject today = o.value(QStringLiteral("today")).toObject();
    const QDate date =
        QDate::fromString(today.value(QStringLiteral("date")).toString(), Qt::ISODate);
    const QString kindKey = today.value(QStringLiteral("kind")).toString();
    std::optional<DayKind> kind;
    // kind stays empty when no DayKind's key matches, and the check below then refuses the state.
    for (DayKind k : {DayKind::Normal, DayKind::Off, DayKind::Holiday, DayKind::Workday,
                      DayKind::Special})
        if (dayKindKey(k) == kindKey)
            kind = k;
    const QJsonValue plan = o.value(QStringLiteral("plan"));
    const QJsonValue next = o.value(QStringLiteral("next_bell"));
    const QString mode = o.value(QStringLiteral("mode")).toString();
    // The clock as the copy found it (none from a copy that does not check it).
    ClockStatus clock;
    const QJsonValue clockValue = o.value(QStringLiteral("clock"));
    if (clockValue.isObject()) {
        const QJsonObject c = clockValue.toObject();
        const QJsonValue offset = c.value(QStringLiteral("offset_ms"));
        const QJsonValue synced = c.value(QStringLiteral("synchronized"));
        // Each field must be of the right type, null or absent: a string offset, for example,
        // refuses the whole state instead of being read as unmeasured.
        if (!(offset.isDouble() || offset.isNull() || offset.isUndefined()) ||
            !(synced.isBool() || synced.isNull() || synced.isUndefined()))
            return refuse(unreadable);
        if (offset.isDouble()) {
            // The cast drops any fraction of a millisecond; server and checked are read only when
            // an offset was measured.
            clock.offsetMs = qint64(offset.toDouble());
            clock.server = c.value(QStringLiteral("server")).toString();
            clock.checked =
                QDateTime::fromString(c.value(QStringLiteral("checked")).toString(), Qt::ISODate);
        }
        if (synced.isBool())
            clock.synchronized = synced.toBool();
    } else if (!clockValue.isNull() && !clockValue.isUndefined()) {
        return refuse(unreadable);
    }
    std::optional<ComingBell> coming;
    if (next.isObject()) {
        // The third member is left default because the JSON carries only at and target.
        coming = ComingBell{QDateTime::fromString(
                                next.toObject().value(QStringLiteral("at")).toString(),
                                Qt::ISODate),
                            next.toObject().value(QStringLiteral("target")).toString(), {}};
        if (!coming->at.isValid())
            return refuse(unreadable);
    }
    // mode must be one of the three values that StatusFile writes.
    if (!written.isValid() || !date.isValid() || !kind || !(plan.isString() || plan.isNull()) ||
        !(next.isObject() || next.isNull()) ||
        !QStringList{QStringLiteral("normal"), QStringLiteral("paused"), QStringLiteral("weekday")}
             .contains(mode))
        return refuse(unreadable);
    // qAbs also refuses a state stamped too far ahead, such as after the clock was set back.
    // Written at 08:00:00 and read at 08:03:00, age is 180 > 150 and the state is refused; a fresh
    // state from yesterday is refused by the date check, such as just after midnight.
    const qint64 age = written.secsTo(now);
    if (date != now.date() || qAbs(age) > runningStateMaxAgeSeconds)
        return refuse(QStringLiteral("正在运行的程序的运行状态写于 %1，已有 %2 秒没有更新："
                                     "程序可能已停止响应。计划和下一个铃声按数据文件推算。")
                          .arg(timestamp(written))
                          .arg(age));
    // A null plan becomes an empty string here.
    report.plan = plan.toString();
    // today is reset so that fields the JSON does not carry take their defaults; a missing weekday
    // reads as 0.
    report.today = DayRun();
    report.today.date = date;
    report.today.kind = *kind;
    report.today.weekday = today.value(QStringLiteral("weekday")).toInt();
    report.next = coming;
    report.mode = mode;
    report.clock = clock;
    report.problem.clear();
    return true;
}

StatusReport Status::of(const QString &programFolder, const QDateTime &now)
{
    StatusReport report;
    // Preset so the report carries today's date even when no source fills in a DayRun.
    report.today.date = now.date();
    AppSettings settings(programFolder);
    // The lock is only read, not taken, so a running copy is not disturbed.
    report.running = SingleInstance::runningIn(programFolder);
    bool taken = false;
    if (report.running) {
        QFile state(runningStatePath(programFolder));
        // The default reason stands when the file cannot be opened.
        QString why = QStringLiteral("正在运行的程序没有留下运行状态（%1），"
                                     "计划和下一个铃声按数据文件推算。")
                          .arg(QDir::toNativeSeparators(state.fileName()));
        if (state.open(QIODevice::ReadOnly))
            taken = takeRunningState(report, state.read(1 << 20), now, &why);
        if (!taken) {
            report.warning = why;
        } else {
            // A change of bell.ini that the program refused leaves the two apart; a change
            // it is still taking up is given a few seconds.
            const QString filePlan =
                settings.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
            const QFileInfo ini(settings.iniPath());
            // Warns only when the plans differ and bell.ini last changed more than 5 seconds
            // before now; a file edited 3 seconds ago gives no warning yet.
            if (filePlan != report.plan && ini.lastModified().secsTo(now) > 5)
                report.warning =
                    QStringLiteral("正在运行的程序按计划“%1”打铃，设置文件中的当前计划是“%2”："
                                   "设置文件的改动没有被采用（原因见当天的日志）。")
                        .arg(report.plan, filePlan);
        }
    }
    // Reached when no copy runs or its state was refused; in the latter case running stays true
    // and the warning is kept.
    if (!taken) {
        Store store(settings.storePath());
        QString why;
        // Opened read only so that --status writes nothing; on failure the plan still comes from
        // bell.ini, and problem takes prepare's reason or, when that is empty, storeProblem's.
        if (store.prepare(&why, Store::Access::ReadOnly)) {
            readPlan(report, store, settings, now);
        } else {
            report.plan = settings.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
            report.problem = why.isEmpty() ? storeProblem(store, settings.storePath()) : why;
        }
    }
    // What the system's time service says, asked here when no copy said it.
    if (!taken)
        report.clock.synchronized = timeSynchronizedNow();
    // Counts always come from the day file in log/ for now's date, even while a copy runs.
    report.bells =
        BellTally::fromFolder(QDir(programFolder).filePath(QStringLiteral("log")), now.date());
    // The awake state is read only while a copy runs, at most 4096 bytes and trimmed; an empty or
    // unreadable file gives "released", and with no copy running the default "released" remains.
    if (report.running) {
        QFile state(awakeStatePath(programFolder));
        if (state.open(QIODevice::ReadOnly))
            report.awake = QString::fromUtf8(state.read(4096)).trimmed();
        if (report.awake.isEmpty())
            report.awake = QStringLiteral("released");
    }
    return report;
}

QString Status::runningStatePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("log/running.json"));
}

QString Status::awakeStatePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("log/awake.state"));
}

bool Status::wanted(const QStringList &args)
{
    // Only a leading --status selects this; run then rejects any further argument with exit status
    // 2.
    return !args.isEmpty() && args.first() == QLatin1String("--status");
}

int Status::run(const QStringList &args, const QString &programFolder, QTextStream &out,
                QTextStream &err)
{
    if (args.size() != 1) {
        err << QStringLiteral("vododa: --status 不带参数。\n");
        err.flush();
        return 2;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const StatusReport report = of(programFolder, now);
    // One compact JSON line goes to out; the problem, the warning and the clock message each go to
    // err on a line of their own.
    out << QString::fromUtf8(QJsonDocument(report.json()).toJson(QJsonDocument::Compact)) << '\n';
    if (!report.problem.isEmpty())
        err << report.problem << '\n';
    if (!report.warning.isEmpty())
        err << report.warning << '\n';
    // The same threshold that exitStatus uses, so whenever this message is printed the exit status
    // is 1.
    if (report.clock.offsetMs && qAbs(*report.clock.offsetMs) > ClockJudge::warnedBeyondMs)
        err << clockOffsetText(*report.clock.offsetMs)
            << QStringLiteral("（按时间服务器 %1）。").arg(report.clock.server) << '\n';
    out.flush();
    err.flush();
    return report.exitStatus();
}

bool Status::writeFile(const QString &path, const QByteArray &text)
{
    // Creates log/ when it is missing; the result is not checked, and a failure shows up as open
    // failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // QSaveFile writes to a temporary file and replaces path only when commit succeeds.
    return file.commit();
}

} // namespace vododa
