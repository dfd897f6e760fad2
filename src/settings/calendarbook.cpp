/*
 * Adapts the store's school calendar to the calendar window. Reads and edits go to the
 * SchoolCalendar held here, which checks them. month and preview ask DayRule what a date runs
 * under the plan named by activePlan at the moment of the call. The static helpers produce list
 * cells, colours and the legend, and convert between the window's fields and entries. entryFrom
 * normalises the fields, so an Off entry carries no weekday and only a Special entry carries a
 * plan.
 */
#include "settings/calendarbook.h"

#include "core/store.h"

#include <QDir>
#include <QFileInfo>

namespace vododa {

// calendar_ is declared after store_, so it is built after store_ is bound; activePlan may be
// empty, in which case the plan name passed on is an empty QString.
CalendarBook::CalendarBook(Store &store, std::function<QString()> activePlan)
    : store_(store)
    , activePlan_(std::move(activePlan))
    , calendar_(store)
{
}

QList<CalendarEntry> CalendarBook::entries()
{
    return calendar_.entries();
}

bool CalendarBook::lastReadWhole() const
{
    // Anything other than Done, such as a read that failed, reads as not whole.
    return store_.lastOutcome() == Store::Outcome::Done;
}

QStringList CalendarBook::ownFiles() const
{
    const QFileInfo store(store_.path());
    // bell.ini is taken to lie in the same folder as the store file.
    return {store_.path(), store.dir().filePath(QStringLiteral("bell.ini"))};
}

QStringList CalendarBook::plans()
{
    return store_.plans();
}

QMap<QDate, DayRun> CalendarBook::month(int year, int month)
{
    QMap<QDate, DayRun> days;
    const QDate first(year, month, 1);
    // A month outside 1..12, such as 13, gives an empty map.
    if (!first.isValid())
        return days;
    // The rule is read from the store once for the whole month. The loop stops when addDays
    // crosses into the next month, so February 2024 gives 29 entries.
    const DayRule rule = DayRule::fromStore(store_, activePlan_ ? activePlan_() : QString());
    for (QDate d = first; d.month() == month; d = d.addDays(1))
        days.insert(d, rule.decide(d));
    return days;
}

QColor CalendarBook::colour(DayKind kind)
{
    switch (kind) {
    case DayKind::Off:
        return QColor(0xf4, 0xb6, 0xb0); // red: a dated day off
    case DayKind::Holiday:
        return QColor(0xfb, 0xd9, 0x9a); // orange: a holiday of every year
    case DayKind::Workday:
        return QColor(0xa9, 0xcc, 0xf5); // blue: a make-up workday
    case DayKind::Special:
        return QColor(0xb9, 0xe4, 0xa9); // green: a special day
    case DayKind::Normal:
        break;
    }
    return QColor();
}

DayKind CalendarBook::dayKind(CalendarKind kind)
{
    switch (kind) {
    case CalendarKind::Off:
        return DayKind::Off;
    case CalendarKind::Workday:
        return DayKind::Workday;
    case CalendarKind::Special:
        return DayKind::Special;
    }
    // No CalendarKind maps to Holiday; Normal is reached only for a value outside the three cases.
    return DayKind::Normal;
}

QList<QPair<DayKind, QString>> CalendarBook::legend()
{
    return {{DayKind::Off, QStringLiteral("放假")},
            {DayKind::Holiday, QStringLiteral("节假日（每年）")},
            {DayKind::Workday, QStringLiteral("调休上班")},
            {DayKind::Special, QStringLiteral("特殊安排")}};
}

QString CalendarBook::preview(const QDate &date)
{
    if (!date.isValid())
        return QString();
    const DayRun run = DayRule::decide(store_, activePlan_ ? activePlan_() : QString(), date);
    // The range shows the first and last bell in the order DayRule::bells returns them, e.g. 9
    // bells give "共 9 个铃声，7:50:00 至 17:30:00".
    const QList<BellRow> bells = DayRule::bells(store_, run);
    QString rings;
    if (bells.isEmpty())
        rings = QStringLiteral("不打铃");
    else if (bells.size() == 1)
        rings = QStringLiteral("共 1 个铃声，%1").arg(bells.first().playtime);
    else
        rings = QStringLiteral("共 %1 个铃声，%2 至 %3")
                    .arg(bells.size())
                    .arg(bells.first().playtime, bells.last().playtime);
    return run.reason + QLatin1Char('\n') + rings;
}

QStringList CalendarBook::listHeaders()
{
    return {QStringLiteral("日期"), QStringLiteral("类型"), QStringLiteral("铃声"),
            QStringLiteral("名称")};
}

QStringList CalendarBook::listRow(const CalendarEntry &e)
{
    QString rings;
    switch (e.kind) {
    case CalendarKind::Off:
        rings = QStringLiteral("不打铃");
        break;
    case CalendarKind::Workday:
        // A make-up workday rings the bells of the weekday it names.
        rings = QStringLiteral("按%1").arg(calendarWeekdayName(e.weekday));
        break;
    case CalendarKind::Special:
        rings = QStringLiteral("计划“%1”").arg(e.plan);
        // Weekday 0 means the date's own weekday, so nothing is added.
        if (e.weekday > 0)
            rings += QStringLiteral("，按%1").arg(calendarWeekdayName(e.weekday));
        break;
    }
    return {calendarRangeText(e.first, e.last), calendarKindName(e.kind), rings, e.name};
}

CalendarEntry CalendarBook::entryFrom(const CalendarFields &f)
{
    CalendarEntry e;
    e.first = f.first;
    // An invalid last date makes a one-day entry: a first date of October 1 with no last date
    // gives October 1 to October 1.
    e.last = f.last.isValid() ? f.last : f.first;
    e.kind = f.kind;
    e.weekday = f.kind == CalendarKind::Off ? 0 : f.weekday;
    e.plan = f.kind == CalendarKind::Special ? f.plan.trimmed() : QString();
    e.name = f.name;
    return e;
}

CalendarFields CalendarBook::fieldsOf(const CalendarEntry &e)
{
    // Copied as stored, with no normalising, so the window shows exactly what the entry holds.
    CalendarFields f;
    f.first = e.first;
    f.last = e.last;
    f.kind = e.kind;
    f.weekday = e.weekday;
    f.plan = e.plan;
    f.name = e.name;
    return f;
}

CalendarResult CalendarBook::add(const CalendarFields &fields)
{
    // The checks happen in the calendar; its result, with any refusal, is passed on unchanged.
    return calendar_.add(entryFrom(fields));
}

CalendarResult CalendarBook::change(qint64 id, const CalendarFields &fields)
{
    return calendar_.change(id, entryFrom(fields));
}

CalendarResult CalendarBook::remove(qint64 id)
{
    return calendar_.remove(id);
}

QString CalendarBook::removeQuestion(const CalendarEntry &entry)
{
    return QStringLiteral("确定要删除校历条目“%1”吗？").arg(SchoolCalendar::describe(entry));
}

} // namespace vododa
