/*
 * The calendar's command-line operations. wanted tells whether the first argument names one of the
 * six commands. run builds a Runner on the program folder's settings, store and school calendar,
 * then flushes both streams. Runner::run checks the argument count, opens the store (read-only for
 * the three reading commands) and dispatches. Answers go to out, errors and help to err, and the
 * exit status is a Status value. Changing commands start their line with "changed" or "unchanged".
 */
#include "editor/calendarcommands.h"

#include "core/calendarimport.h"
#include "core/dayrule.h"
#include "core/icsfile.h"
#include "core/schoolcalendar.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "engine/daytable.h"

#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace vododa {

namespace {

// The first arguments that wanted accepts; each is one of the branches of Runner::run.
const QStringList commands = {
    QStringLiteral("--calendar"),        QStringLiteral("--import-calendar"),
    QStringLiteral("--export-calendar"), QStringLiteral("--add-day"),
    QStringLiteral("--remove-day"),      QStringLiteral("--day")};

// Unread: data.dat could not be read (another program held it for longer than the wait, or it
// is damaged); nothing was answered.
enum Status { Done = 0, Refused = 1, WrongUse = 2, Unread = 3 };

// A date written YYYY-MM-DD; invalid when it is not one (2026-02-30 included).
QDate parseDate(const QString &text)
{
    // The 4-2-2 digit shape is required first, so "2026-2-3" is refused even though fromString
    // might read it; fromString then refuses impossible days such as 2026-02-30.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text.trimmed()).hasMatch())
        return QDate();
    return QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
}

QString isoDate(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A single day is written as one date, a range as "first..last", the form --add-day reads.
QString rangeArgument(const CalendarEntry &e)
{
    return e.last == e.first ? isoDate(e.first)
                             : isoDate(e.first) + QStringLiteral("..") + isoDate(e.last);
}

// A dash stands for an empty plan, so the tab-separated columns keep their count.
QString orDash(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

class Runner {
public:
    // Members are initialized in declaration order: settings_ supplies store_'s path and store_
    // backs calendar_, so that order in the class must stay.
    Runner(const QStringList &args, const QString &folder, QTextStream &out, QTextStream &err)
        : args_(args)
        , settings_(folder)
        , store_(settings_.storePath())
        , calendar_(store_)
        , out_(out)
        , err_(err)
    {
    }

    int run();

private:
    // The reason and the full help go to err, with status 2.
    int wrongUse(const QString &why)
    {
        err_ << QStringLiteral("vododa: %1\n").arg(why) << CalendarCommands::helpText();
        return WrongUse;
    }
    int refused(const QString &why)
    {
        err_ << why << '\n';
        return Refused;
    }
    // A change prints one line whose first word says whether the calendar changed.
    int fromResult(const CalendarResult &r, const QString &done)
    {
        // On failure the calendar's message goes to err with status 1. removeDay may pass an empty
        // done when no entry was found on the date.
        if (!r.ok)
            return refused(r.message);
        out_ << QStringLiteral("changed ") << done << '\n';
        return Done;
    }
    // The active plan's name from the settings file, section 当前计划, key name; --day passes it to
    // DayRule::decide.
    QString activePlan()
    {
        return settings_.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    }

    int listEntries();
    int importFile();
    int exportFile();
    int addDay();
    int removeDay();
    int showDay();
    // The store could not be read: why, and the status to end with.
    int unread();

    QStringList args_;
    AppSettings settings_;
    Store store_;
    SchoolCalendar calendar_;
    QTextStream &out_;
    QTextStream &err_;
};

int Runner::run()
{
    const QString cmd = args_.value(0);
    // The forms' argument counts are checked before the store is touched.
    const qsizetype n = args_.size() - 1;
    // --calendar takes no arguments. --export-calendar, --remove-day and --day take one.
    // --import-calendar takes a file, or a file plus --workday-runs W in either order. --add-day
    // takes 3 to 6. Any other first argument fails here too.
    const bool countOk = (cmd == QLatin1String("--calendar") && n == 0) ||
        ((cmd == QLatin1String("--export-calendar") || cmd == QLatin1String("--remove-day") ||
          cmd == QLatin1String("--day")) &&
         n == 1) ||
        (cmd == QLatin1String("--import-calendar") && (n == 1 || n == 3)) ||
        (cmd == QLatin1String("--add-day") && n >= 3 && n <= 6);
    if (!countOk)
        return wrongUse(QStringLiteral("%1 的参数不对。").arg(cmd));

    QString storeError;
    // The commands that only read open the store read only: they never make a data.dat.
    const bool reads = cmd == QLatin1String("--day") || cmd == QLatin1String("--calendar") ||
        cmd == QLatin1String("--export-calendar");
    // Changing commands open the store for writing; a failure there is reported as Refused, not
    // Unread.
    const bool prepared =
        store_.prepare(&storeError, reads ? Store::Access::ReadOnly : Store::Access::ReadWrite);
    // A question the store cannot answer (held by another program, damaged) is no empty answer.
    if (!prepared && reads) {
        // Without a reason from the store, the message names the data file's path.
        err_ << (storeError.isEmpty() ? QStringLiteral("无法读取数据文件 %1。")
                                            .arg(settings_.storePath())
                                      : storeError)
             << '\n';
        return Unread;
    }
    if (!prepared)
        return refused(storeError.isEmpty()
                           ? QStringLiteral("无法打开数据文件 ") + settings_.storePath()
                           : storeError);
    if (cmd == QLatin1String("--calendar"))
        return listEntries();
    if (cmd == QLatin1String("--import-calendar"))
        return importFile();
    if (cmd == QLatin1String("--export-calendar"))
        return exportFile();
    if (cmd == QLatin1String("--add-day"))
        return addDay();
    if (cmd == QLatin1String("--remove-day"))
        return removeDay();
    // Only --day is left at this point, since the count check admitted just the six commands.
    return showDay();
}

int Runner::listEntries()
{
    // A failed read shows only in lastOutcome, so it is checked before anything is printed; a held
    // store is never listed as an empty calendar.
    const QList<CalendarEntry> entries = calendar_.entries();
    if (store_.lastOutcome() != Store::Outcome::Done)
        return unread();
    // Five tab-separated columns: date or range, kind key, weekday, plan or dash, name.
    for (const CalendarEntry &e : entries)
        out_ << rangeArgument(e) << '\t' << calendarKindKey(e.kind) << '\t' << e.weekday << '\t'
             << orDash(e.plan) << '\t' << e.name << '\n';
    return Done;
}

int Runner::importFile()
{
    QString file = args_.at(1);
    int workdayRuns = 0;
    // [cmd, --workday-runs, 6, a.ics] gives option 1 and file args 3. [cmd, a.ics, --workday-runs,
    // 6] gives option 2 and keeps file args 1. With neither form, args 2 is named as the unknown
    // option.
    if (args_.size() == 4) {
        int option = 1;
        if (args_.at(1) == QLatin1String("--workday-runs"))
            file = args_.at(3);
        else
            option = 2;
        if (args_.at(option) != QLatin1String("--workday-runs"))
            return wrongUse(QStringLiteral("不认识的选项 %1。").arg(args_.at(option)));
        const auto w = parseCalendarWeekday(args_.at(option + 1));
        if (!w)
            return wrongUse(
                QStringLiteral("星期“%1”无效：应为 1（星期日）到 7（星期六）或 星期日 … 星期六。")
                    .arg(args_.at(option + 1)));
        workdayRuns = *w;
    }

    ImportProposal p = CalendarImport::propose(calendar_, file);
    if (!p.ok)
        return refused(p.error);
    const QList<CalendarEntry> stored = calendar_.entries();
    QStringList clashes, unassigned;
    int already = 0;
    // Items the proposal could not give a kind are listed, not imported. Already-stored items are
    // counted and skipped. The clashes of the rest are collected.
    for (ImportItem &item : p.items) {
        if (!item.assigned) {
            unassigned << QStringLiteral("%1\t%2").arg(rangeArgument(item.entry),
                                                       item.event.summary);
            continue;
        }
        // A new weekday invalidates the proposal's judgement made with the old one: alreadyStored
        // is recomputed against the stored entries, and clashes are cleared once it matches.
        if (workdayRuns > 0 && item.entry.kind == CalendarKind::Workday &&
            item.entry.weekday != workdayRuns) {
            // Stored already is judged with the weekday the entry is stored with.
            item.entry.weekday = workdayRuns;
            item.alreadyStored = std::any_of(stored.cbegin(), stored.cend(),
                                             [&](const CalendarEntry &c) {
                                                 return c.sameAs(item.entry);
                                             });
            if (item.alreadyStored)
                item.clashes.clear();
        }
        if (item.alreadyStored) {
            ++already;
            continue;
        }
        for (const CalendarEntry &c : item.clashes)
            clashes << QStringLiteral("  %1 与已有的 %2")
                           .arg(SchoolCalendar::describe(item.entry), SchoolCalendar::describe(c));
    }
    // A single clash refuses the whole file, before anything is written.
    if (!clashes.isEmpty())
        return refused(QStringLiteral("日历文件中有%1个条目与已有条目日期重叠，整个文件未导入"
                                      "（请先用 --remove-day 删除已有条目）：\n")
                           .arg(clashes.size()) +
                       clashes.join(QLatin1Char('\n')));
    // The entries to be written are taken before confirm, so they can be counted by kind below.
    const QList<CalendarEntry> entries = CalendarImport::toStore(p.items);
    const CalendarResult r = CalendarImport::confirm(calendar_, p.items);
    if (!r.ok)
        return refused(QStringLiteral("日历文件未导入：") + r.message);

    int off = 0, workdays = 0, special = 0;
    // The conditional picks which of the three counters to increment.
    for (const CalendarEntry &e : entries)
        (e.kind == CalendarKind::Off           ? off
             : e.kind == CalendarKind::Workday ? workdays
                                               : special)++;
    // When nothing new was written (all stored already, or unassigned), the line starts
    // "unchanged" but the status is still Done.
    out_ << (entries.isEmpty() ? QStringLiteral("unchanged ") : QStringLiteral("changed "))
         << QStringLiteral("已导入%1个条目（放假%2个，调休上班%3个，特殊安排%4个）")
                .arg(entries.size())
                .arg(off)
                .arg(workdays)
                .arg(special);
    if (already > 0)
        out_ << QStringLiteral("，%1个已有相同条目").arg(already);
    if (p.cancelled > 0)
        out_ << QStringLiteral("，%1个已取消的事件未导入").arg(p.cancelled);
    out_ << QStringLiteral("。\n");
    if (!unassigned.isEmpty()) {
        out_ << QStringLiteral("以下%1个事件无法从名称判断类型，未导入：\n").arg(unassigned.size());
        for (const QString &line : unassigned)
            out_ << line << '\n';
    }
    return Done;
}

int Runner::exportFile()
{
    const QList<CalendarEntry> entries = calendar_.entries();
    // An unread calendar is no empty one.
    if (store_.lastOutcome() != Store::Outcome::Done) {
        err_ << QStringLiteral("无法从数据文件读取校历（数据文件可能正被其他程序使用或已损坏），"
                               "校历没有导出！\n");
        return Unread;
    }
    QString error;
    QStringList leftOut;
    // Entries that an import would refuse are kept out of the file and named on err, while the
    // status stays Done.
    const QList<CalendarEntry> written = calendar_.exportable(entries, &leftOut);
    if (!IcsFile::write(args_.at(1), written, &error,
                        {settings_.storePath(), settings_.iniPath()}))
        return refused(error);
    out_ << QStringLiteral("已将%1个校历条目导出到%2。\n").arg(written.size()).arg(args_.at(1));
    if (!leftOut.isEmpty())
        err_ << QStringLiteral("%1 个条目没有导出（导入时会被拒绝）：\n  %2\n")
                    .arg(leftOut.size())
                    .arg(leftOut.join(QStringLiteral("\n  ")));
    return Done;
}

int Runner::addDay()
{
    CalendarEntry e;
    // "2026-10-01..2026-10-07" splits in two. A single date splits into one part, which becomes
    // both first and last. A third part is refused.
    const QStringList range = args_.at(1).split(QStringLiteral(".."));
    if (range.size() > 2)
        return wrongUse(QStringLiteral("日期“%1”无效：应为 YYYY-MM-DD 或 YYYY-MM-DD..YYYY-MM-DD。")
                            .arg(args_.at(1)));
    e.first = parseDate(range.first());
    e.last = parseDate(range.last());
    if (!e.first.isValid() || !e.last.isValid())
        return wrongUse(QStringLiteral("日期“%1”无效：应为 YYYY-MM-DD 或 YYYY-MM-DD..YYYY-MM-DD。")
                            .arg(args_.at(1)));
    const auto kind = calendarKindFromKey(args_.at(2));
    if (!kind)
        return wrongUse(
            QStringLiteral("类型“%1”无效：应为 off、workday 或 special。").arg(args_.at(2)));
    e.kind = *kind;
    // What follows date and kind: off takes NAME; workday takes W NAME; special takes PLAN NAME
    // with --weekday W anywhere among them.
    QStringList rest = args_.mid(3);
    auto weekday = [&](const QString &text) -> bool {
        const auto w = parseCalendarWeekday(text);
        if (w)
            e.weekday = *w;
        return w.has_value();
    };
    switch (e.kind) {
    case CalendarKind::Off:
        if (rest.size() != 1)
            return wrongUse(QStringLiteral("--add-day DATE off NAME 的参数不对。"));
        break;
    case CalendarKind::Workday:
        if (rest.size() != 2)
            return wrongUse(QStringLiteral("--add-day DATE workday W NAME 的参数不对。"));
        if (!weekday(rest.takeFirst()))
            return wrongUse(
                QStringLiteral("星期无效：应为 1（星期日）到 7（星期六）或 星期日 … 星期六。"));
        break;
    case CalendarKind::Special: {
        const int option = int(rest.indexOf(QStringLiteral("--weekday")));
        if (option >= 0) {
            if (option + 1 >= rest.size() || !weekday(rest.at(option + 1)))
                return wrongUse(QStringLiteral(
                    "--weekday 后应为 1（星期日）到 7（星期六）或 星期日 … 星期六。"));
            // [P, --weekday, 6, N] gives option 1 and weekday 6; removing two leaves [P, N].
            rest.remove(option, 2);
        }
        if (rest.size() != 2)
            return wrongUse(
                QStringLiteral("--add-day DATE special PLAN NAME [--weekday W] 的参数不对。"));
        e.plan = rest.takeFirst();
        break;
    }
    }
    // By now the checks above leave exactly the name in rest.
    e.name = rest.value(0);
    // The same entry once more changes nothing.
    if (calendar_.check(e).isEmpty()) {
        const CalendarEntry wanted = calendar_.normalized(e);
        for (const CalendarEntry &stored : calendar_.entries())
            if (stored.sameAs(wanted)) {
                out_ << QStringLiteral("unchanged 已有：") << SchoolCalendar::describe(stored)
                     << '\n';
                return Done;
            }
    }
    const CalendarResult r = calendar_.add(e);
    return fromResult(
        r, QStringLiteral("已添加：") + SchoolCalendar::describe(calendar_.normalized(e)));
}

int Runner::removeDay()
{
    const QDate d = parseDate(args_.at(1));
    if (!d.isValid())
        return wrongUse(QStringLiteral("日期“%1”无效：应为 YYYY-MM-DD。").arg(args_.at(1)));
    // The entry is fetched before the removal so its description can still be printed afterwards.
    const auto e = calendar_.entryOn(d);
    const CalendarResult r = calendar_.removeOn(d);
    return fromResult(r, e ? QStringLiteral("已删除：") + SchoolCalendar::describe(*e) : QString());
}

int Runner::unread()
{
    // When another program held the store, its busy message is printed; otherwise the generic
    // message names the path.
    err_ << (store_.lastBusy() ? store_.busyMessage()
                               : QStringLiteral("无法读取数据文件 %1。").arg(settings_.storePath()))
         << '\n';
    return Unread;
}

int Runner::showDay()
{
    const QDate d = parseDate(args_.at(1));
    if (!d.isValid())
        return wrongUse(QStringLiteral("日期“%1”无效：应为 YYYY-MM-DD。").arg(args_.at(1)));
    // Read whole before anything is printed: a store another program holds is said, never
    // printed as a normal day without bells.
    const DayRun run = DayRule::decide(store_, activePlan(), d);
    // Each read is checked before output, since its failure is visible only in lastOutcome.
    if (store_.lastOutcome() != Store::Outcome::Done)
        return unread();
    const QList<BellRow> bells = DayRule::bells(store_, run);
    if (store_.lastOutcome() != Store::Outcome::Done)
        return unread();
    // Header line: date, day kind key, plan or dash, weekday.
    out_ << isoDate(d) << '\t' << dayKindKey(run.kind) << '\t' << orDash(run.plan) << '\t'
         << run.weekday << '\n';
    // As the bell clock loads the day: the bells after the 88th never ring.
    for (const BellRow &b : bells.mid(0, maxDayEntries)) {
        // A bell whose playtime is no time text is skipped. The others are written in timetext
        // form, so "07:05" prints as 7:05:00.
        const auto t = parseTimeText(b.playtime);
        if (t)
            out_ << timetext(*t) << '\t' << b.playname << '\n';
    }
    // The overflow warning goes to err; the day was still shown, so the status is Done.
    if (bells.size() > maxDayEntries)
        err_ << QStringLiteral("警告：记录数超过88，超出部分将无效！！（共 %1 个，未列出 %2 个）\n")
                    .arg(bells.size())
                    .arg(bells.size() - maxDayEntries);
    return Done;
}

} // namespace

bool CalendarCommands::wanted(const QStringList &args)
{
    return !args.isEmpty() && commands.contains(args.first());
}

QString CalendarCommands::helpText()
{
    return QStringLiteral(
        "\n"
        "校历的命令行操作（日期写作 YYYY-MM-DD，星期写作 1（星期日）… 7（星期六）或 星期日 … "
        "星期六）:\n"
        "  --calendar                     "
        "列出校历条目，每行一个：日期[..日期]、类型、星期、计划、名称\n"
        "  --import-calendar 文件.ics [--workday-runs 星期]\n"
        "                                 导入 iCalendar "
        "日历：名称含“班”为调休上班，含“休”或“假”为放假，\n"
        "                                 "
        "其余不导入并列出；调休上班按所给星期（默认：周六按星期五、周日按星期一）\n"
        "  --export-calendar 文件.ics      把校历导出为 iCalendar 日历\n"
        "  --add-day 日期[..日期] off 名称                放假（不打铃）\n"
        "  --add-day 日期[..日期] workday 星期 名称       调休上班，按该星期的铃声\n"
        "  --add-day 日期[..日期] special 计划 名称 [--weekday 星期]\n"
        "                                 特殊安排：按该计划当天（或所给星期）的铃声\n"
        "  --remove-day 日期               删除含有该日期的条目\n"
        "  --day 日期                      "
        "该日期的安排：日期、类型（normal、off、holiday、workday、special）、\n"
        "                                 计划、星期（0 "
        "为不打铃），然后每个铃声一行：时间、目标\n");
}

int CalendarCommands::run(const QStringList &args, const QString &programFolder, QTextStream &out,
                          QTextStream &err)
{
    // Runner::run prints to the given streams, and both are flushed before the status is returned.
    Runner runner(args, programFolder, out, err);
    const int status = runner.run();
    out.flush();
    err.flush();
    return status;
}

} // namespace vododa
