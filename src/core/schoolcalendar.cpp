/*
 * Wraps the store's calendar table with validation and messages for the operator. add, change and
 * addAll check each entry, store it normalized with its id set to zero, and hand everything to
 * write. write makes one writeCalendar call with the entries to add and the ids to delete, then
 * maps the three outcomes to a CalendarResult. check and normalized read the store's current plan
 * list, so their answer can change when plans are renamed or deleted.
 */
#include "core/schoolcalendar.h"

#include "core/nametext.h"
#include "core/store.h"

#include <QStringList>
#include <algorithm>

namespace vododa {

namespace {

// The entries in the way, the first twenty of them named (a file may bring thousands).
QString clashMessage(const QList<CalendarEntry> &clashes)
{
    // Example: 25 clashes give 20 described lines followed by "…还有 5 个条目".
    constexpr qsizetype named = 20;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(clashes.size(), named); ++i)
        lines << QStringLiteral("  ") + SchoolCalendar::describe(clashes.at(i));
    if (clashes.size() > named)
        lines << QStringLiteral("  …还有 %1 个条目").arg(clashes.size() - named);
    return QStringLiteral("这些日期已有条目，同一天只能有一个条目：\n") +
        lines.join(QLatin1Char('\n'));
}

} // namespace

SchoolCalendar::SchoolCalendar(Store &store)
    : store_(store)
{
}

QList<CalendarEntry> SchoolCalendar::entries()
{
    return store_.calendarEntries();
}

std::optional<CalendarEntry> SchoolCalendar::entryOn(const QDate &date)
{
    // Asks the store for the one-day range at the date and keeps only the first entry it returns.
    const QList<CalendarEntry> found = store_.calendarEntriesBetween(date, date);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

CalendarEntry SchoolCalendar::normalized(const CalendarEntry &entry)
{
    CalendarEntry e = entry;
    e.name = e.name.trimmed();
    // An entry may come with only a first date. The last date then copies it, so the range checks
    // and days() see a single day.
    if (!e.last.isValid() && e.first.isValid())
        e.last = e.first;
    switch (e.kind) {
    case CalendarKind::Off:
        e.weekday = 0;
        e.plan.clear();
        break;
    case CalendarKind::Workday:
        e.plan.clear();
        break;
    case CalendarKind::Special: {
        e.plan = e.plan.trimmed();
        const QStringList plans = store_.plans();
        // When the plan is not spelled exactly as stored, the first stored plan whose foldLatin
        // form matches is taken in its stored spelling. If none matches, the name stays as typed,
        // and check then refuses it as unknown.
        if (!plans.contains(e.plan))
            for (const QString &p : plans)
                if (Store::foldLatin(p) == Store::foldLatin(e.plan)) {
                    e.plan = p;
                    break;
                }
        break;
    }
    }
    return e;
}

QString SchoolCalendar::check(const CalendarEntry &entry)
{
    // Normalizing first means a name of only spaces becomes empty and is refused, and a missing
    // last date is filled in before the date checks.
    const CalendarEntry e = normalized(entry);
    if (!e.first.isValid())
        return QStringLiteral("请输入有效的开始日期！");
    if (!e.last.isValid())
        return QStringLiteral("请输入有效的结束日期！");
    // Both ends are checked against the allowed years before their order, so an out-of-range date
    // is reported ahead of a reversed range.
    for (const QDate &day : {e.first, e.last})
        if (!calendarDayInRange(day))
            return QStringLiteral("日期%1超出范围，只能在%2年至%3年之间！")
                .arg(calendarDateText(day))
                .arg(calendarFirstDay().year())
                .arg(calendarLastDay().year());
    if (e.last < e.first)
        return QStringLiteral("结束日期%1早于开始日期%2！")
            .arg(calendarDateText(e.last), calendarDateText(e.first));
    if (e.days() > maxDays)
        return QStringLiteral("%1共%2天，一个条目最长%3天！")
            .arg(calendarRangeText(e.first, e.last))
            .arg(e.days())
            .arg(maxDays);
    if (e.name.isEmpty())
        return QStringLiteral("请输入名称（例如 元旦、期中考试、暑假）！");
    if (hasControlCharacter(e.name))
        return QStringLiteral("名称“%1”中不能有制表符、换行等控制字符或看不见的字符！")
            .arg(excerpt(e.name));
    if (nameTooLong(e.name))
        return QStringLiteral("名称“%1”太长：最多 %2 个字。").arg(excerpt(e.name)).arg(maxNameChars);
    switch (e.kind) {
    case CalendarKind::Off:
        break;
    case CalendarKind::Workday:
        // A make-up workday needs a weekday from 1 to 7. A special day also accepts 0, which
        // describe treats as "no weekday given".
        if (e.weekday < 1 || e.weekday > 7)
            return QStringLiteral("请选择调休上班按星期几的铃声！");
        break;
    case CalendarKind::Special:
        if (e.weekday < 0 || e.weekday > 7)
            return QStringLiteral("特殊安排的星期无效！");
        if (e.plan.isEmpty())
            return QStringLiteral("请选择特殊安排使用的计划！");
        // The plan is looked up after normalization, so a difference that foldLatin ignores has
        // already been resolved to the stored name.
        if (!store_.planExists(e.plan))
            return QStringLiteral("没有名为“%1”的计划！").arg(e.plan);
        break;
    }
    return QString();
}

QString SchoolCalendar::describe(const CalendarEntry &e)
{
    QString how = calendarKindName(e.kind);
    if (e.kind == CalendarKind::Workday)
        how += QStringLiteral("，按%1的铃声").arg(calendarWeekdayName(e.weekday));
    else if (e.kind == CalendarKind::Special) {
        how += QStringLiteral("，计划“%1”").arg(e.plan);
        // The weekday part is added only when a special day names one.
        if (e.weekday > 0)
            how += QStringLiteral("，按%1的铃声").arg(calendarWeekdayName(e.weekday));
    }
    return QStringLiteral("%1 %2（%3）").arg(calendarRangeText(e.first, e.last), e.name, how);
}

CalendarResult SchoolCalendar::refused(const QString &message, const QList<CalendarEntry> &clashes)
{
    CalendarResult r;
    r.message = message;
    r.clashes = clashes;
    return r;
}

CalendarResult SchoolCalendar::write(const QList<CalendarEntry> &add, const QList<qint64> &remove)
{
    QList<CalendarEntry> clashes;
    switch (store_.writeCalendar(add, remove, &clashes)) {
    case Store::CalendarWrite::Done: {
        CalendarResult r;
        r.ok = true;
        return r;
    }
    case Store::CalendarWrite::Clash:
        return refused(clashMessage(clashes), clashes);
    case Store::CalendarWrite::Failed:
        break;
    }
    // The Failed outcome leaves the switch and ends here, naming the store's file in the message.
    return refused(QStringLiteral("无法写入数据文件 %1，校历没有改变（文件可能是只读的，"
                                  "或者该条目已被删除）。")
                       .arg(store_.path()));
}

QList<CalendarEntry> SchoolCalendar::exportable(const QList<CalendarEntry> &entries,
                                               QStringList *leftOut)
{
    QList<CalendarEntry> out;
    for (const CalendarEntry &e : entries) {
        // The entry passed on is the one as given, not its normalized form. check only decides
        // whether it is kept.
        const QString why = check(e);
        if (why.isEmpty())
            out << e;
        else if (leftOut)
            *leftOut << describe(e) + QStringLiteral("：") + why;
    }
    return out;
}

CalendarResult SchoolCalendar::add(const CalendarEntry &entry)
{
    return addAll({entry});
}

// The new entry and the deletion of id go into one store write, so a refused change leaves the old
// entry in place.
CalendarResult SchoolCalendar::change(qint64 id, const CalendarEntry &entry)
{
    return addAll({entry}, {id});
}

CalendarResult SchoolCalendar::remove(qint64 id)
{
    // A removal skips check and goes straight to the store.
    return write({}, {id});
}

CalendarResult SchoolCalendar::removeOn(const QDate &date)
{
    // If no entry holds the date, the store is not called and a refusal names the date.
    const auto e = entryOn(date);
    if (!e)
        return refused(QStringLiteral("%1没有校历条目！").arg(calendarDateText(date)));
    return remove(e->id);
}

CalendarResult SchoolCalendar::addAll(const QList<CalendarEntry> &entries,
                                      const QList<qint64> &replacing)
{
    QList<CalendarEntry> checked;
    for (const CalendarEntry &entry : entries) {
        const QString problem = check(entry);
        // The first entry that fails stops the loop, so nothing in the batch is written. A single
        // entry gets the bare reason. In a batch the reason is prefixed with that entry's range
        // and trimmed name, or a placeholder when it has no valid first date.
        if (!problem.isEmpty()) {
            if (entries.size() == 1)
                return refused(problem);
            return refused(
                QStringLiteral("%1 %2：%3")
                    .arg(entry.first.isValid()
                             ? calendarRangeText(entry.first,
                                                 entry.last.isValid() ? entry.last : entry.first)
                             : QStringLiteral("（无日期）"),
                         entry.name.trimmed(), problem));
        }
        CalendarEntry e = normalized(entry);
        // The id is reset so the store gives each entry a new row, even when the caller passed one
        // in.
        e.id = 0;
        checked << e;
    }
    return write(checked, replacing);
}

} // namespace vododa
