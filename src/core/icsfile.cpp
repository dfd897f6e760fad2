/*
 * Reads and writes iCalendar files of all-day events with libical. read checks the kind and size
 * of the file on an opened descriptor and passes the bytes to parse. parse first outlines the raw
 * lines itself and then lets libical parse the same bytes. The two are paired event by event in
 * file order, and any decisive property whose counts differ refuses the whole file. Only single,
 * non-repeating all-day events are taken; cancelled ones are counted and skipped. text builds a
 * VCALENDAR from calendar entries, and write passes those bytes to exportfile::write, which checks
 * the target.
 */
#include "core/icsfile.h"

#include "core/exportfile.h"

#include "core/sysfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <libical/ical.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa {

namespace {

// Extension properties that carry each event's kind, weekday and plan; text writes them and parse
// reads them back.
const char *const kindProperty = "X-VODODA-KIND";
const char *const weekdayProperty = "X-VODODA-WEEKDAY";
const char *const planProperty = "X-VODODA-PLAN";

// The properties that decide an entry; each is counted in the file's own lines and in what
// libical made of them, so that none is dropped unnoticed as unreadable.
const QStringList decisive = {QStringLiteral("DTSTART"),
                              QStringLiteral("DTEND"),
                              QStringLiteral("DURATION"),
                              QStringLiteral("SUMMARY"),
                              QStringLiteral("RRULE"),
                              QStringLiteral("RDATE"),
                              QStringLiteral("EXDATE"),
                              QStringLiteral("RECURRENCE-ID"),
                              QStringLiteral("STATUS"),
                              QString::fromLatin1(kindProperty),
                              QString::fromLatin1(weekdayProperty),
                              QString::fromLatin1(planProperty)};

// Deleter that lets Component free the libical tree, with everything added to it, when it goes out
// of scope.
struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// One VEVENT as its lines stand in the file.
struct RawEvent {
    int line = 0; // where BEGIN:VEVENT is
    // Occurrences of each upper-cased property name written directly in the event, not in a
    // component nested inside it.
    QHash<QString, int> counts;
    QHash<QString, std::pair<int, QString>> firstLines; // each property's first line and text
};

struct Outline {
    QString error;
    QList<RawEvent> events;
};

QString shown(const QString &line)
{
    // Cuts a line to 60 characters plus an ellipsis for messages.
    return line.size() > 60 ? line.left(60) + QStringLiteral("…") : line;
}

bool isNameCharacter(QChar c)
{
    // Letters, digits and '-' only, the characters that may form a property name.
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
        (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// Unfolds the lines (as bytes: a fold may fall inside a UTF-8 character) and checks the
// frame: one VCALENDAR, BEGIN and END in pairs, every line a property; counts the decisive
// properties of each event.
Outline outline(const QByteArray &bytes)
{
    Outline o;
    // Split on LF only; a CR before it is dropped below, so files with CRLF and with bare LF both
    // read.
    const QList<QByteArray> physical = bytes.split('\n');
    struct Logical {
        int line;
        QByteArray bytes;
        QString text;
    };
    QList<Logical> lines;
    lines.reserve(physical.size());
    for (int i = 0; i < physical.size(); ++i) {
        QByteArray l = physical.at(i);
        if (l.endsWith('\r'))
            l.chop(1);
        // A line starting with a space or tab continues the previous logical line, without that
        // first character; a first line starting so has nothing to join and stands alone.
        if (!lines.isEmpty() && (l.startsWith(' ') || l.startsWith('\t'))) {
            lines.last().bytes += l.mid(1);
            continue;
        }
        // Keeps the physical number of the first piece, so messages point at the line as the file
        // shows it.
        lines.append({i + 1, l, QString()});
    }
    // Decoding happens after unfolding, so a character split by a fold is joined before it is
    // checked; any logical line that is still invalid stops the outline.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (Logical &l : lines) {
        l.text = utf8.decode(l.bytes);
        if (utf8.hasError()) {
            o.error =
                QStringLiteral("第%1行不是 UTF-8 编码（iCalendar 文件应为 UTF-8）。").arg(l.line);
            return o;
        }
    }

    QStringList stack;
    bool calendarSeen = false;
    for (const Logical &l : lines) {
        if (l.text.trimmed().isEmpty())
            continue;
        qsizetype end = 0;
        while (end < l.text.size() && isNameCharacter(l.text.at(end)))
            ++end;
        // Needs a name followed by ':' or ';', and a ':' at or after that point. Example:
        // "DTSTART;VALUE=DATE:20240101" passes with end at the ';'.
        const bool property = end > 0 && end < l.text.size() &&
            (l.text.at(end) == QLatin1Char(':') || l.text.at(end) == QLatin1Char(';')) &&
            l.text.indexOf(QLatin1Char(':'), end) >= 0;
        if (!property) {
            o.error =
                QStringLiteral("第%1行不是 iCalendar 的内容行：%2").arg(l.line).arg(shown(l.text));
            return o;
        }
        const QString name = l.text.left(end).toUpper();
        // The text after the first ':' from the name on, upper-cased; it only decides BEGIN, END
        // and the calendar check.
        const QString value =
            l.text.mid(l.text.indexOf(QLatin1Char(':'), end) + 1).trimmed().toUpper();
        // Outside any component only BEGIN:VCALENDAR may stand; the message depends on whether a
        // calendar was already closed.
        if (stack.isEmpty() &&
            !(name == QLatin1String("BEGIN") && value == QLatin1String("VCALENDAR"))) {
            o.error = calendarSeen
                ? QStringLiteral("第%1行在日历（END:VCALENDAR）之后还有内容：%2")
                      .arg(l.line)
                      .arg(shown(l.text))
                : QStringLiteral("这不是 iCalendar 日历文件：第%1行应为 BEGIN:VCALENDAR。")
                      .arg(l.line);
            return o;
        }
        if (name == QLatin1String("BEGIN")) {
            // An empty stack after a calendar was seen means a second VCALENDAR.
            if (stack.isEmpty() && calendarSeen) {
                o.error = QStringLiteral("文件中有不止一个日历（第%1行）。").arg(l.line);
                return o;
            }
            if (value == QLatin1String("VEVENT")) {
                // The stack must hold just the calendar, so an event nested inside another
                // component is refused.
                if (stack.size() != 1) {
                    o.error =
                        QStringLiteral("第%1行的事件（VEVENT）不在日历的最外层。").arg(l.line);
                    return o;
                }
                // Events are appended in file order, the order parse relies on to pair them with
                // libical's.
                o.events.append(RawEvent{l.line, {}});
            }
            calendarSeen = true;
            stack.append(value);
        } else if (name == QLatin1String("END")) {
            // The stack is never empty here, because an empty stack lets only BEGIN:VCALENDAR
            // through above.
            if (value != stack.last()) {
                o.error = QStringLiteral("第%1行的 END:%2 与 BEGIN:%3 不配对。")
                              .arg(l.line)
                              .arg(value, stack.last());
                return o;
            }
            stack.removeLast();
        } else if (stack.last() == QLatin1String("VEVENT")) {
            RawEvent &e = o.events.last();
            // Only the first line of each name is kept, to quote when its count disagrees.
            if (++e.counts[name] == 1)
                e.firstLines.insert(name, {l.line, l.text});
        }
    }
    // An unclosed component, or no calendar at all, shows only at the end.
    if (!stack.isEmpty())
        o.error = QStringLiteral("文件不完整：缺少 END:%1。").arg(stack.last());
    else if (!calendarSeen)
        o.error = QStringLiteral("这不是 iCalendar 日历文件：文件中没有 BEGIN:VCALENDAR。");
    return o;
}

// Counts a name as libical saw it: X- names by a case-insensitive match over the extension
// properties, all others through libical's kind for that name.
int countOf(icalcomponent *event, const QString &name)
{
    if (name.startsWith(QLatin1String("X-"))) {
        int n = 0;
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY))
            if (name.compare(QString::fromUtf8(icalproperty_get_x_name(p)), Qt::CaseInsensitive) ==
                0)
                ++n;
        return n;
    }
    const icalproperty_kind kind = icalproperty_string_to_kind(name.toLatin1().constData());
    return icalcomponent_count_properties(event, kind);
}

const char *xValue(icalcomponent *event, const char *name)
{
    // Returns the first extension property with that name, matched without regard to case; null
    // when there is none.
    for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY))
        if (qstricmp(icalproperty_get_x_name(p), name) == 0)
            return icalproperty_get_x(p);
    return nullptr;
}

QString dateValueText(const icaltimetype &t)
{
    // Zero-padded YYYYMMDD: year 2023, month 2, day 30 gives 20230230, which is how a date that
    // does not exist is shown.
    return QStringLiteral("%1%2%3")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'));
}

// A DATE value of DTSTART or DTEND: the day, or the reason it is not one.
std::optional<QDate> dateOf(icalproperty *p, const char *name, QString *problem)
{
    const icaltimetype t = icalvalue_get_datetime(icalproperty_get_value(p));
    // A DATE-TIME value means a timed event, which is refused.
    if (!t.is_date) {
        *problem = QStringLiteral("带有时刻（%1 不是全天的日期）；本程序只导入全天事件")
                       .arg(QLatin1String(name));
        return std::nullopt;
    }
    const QDate d(t.year, t.month, t.day);
    // QDate is invalid for a day such as 20230230, so such a value is refused here.
    if (!d.isValid()) {
        *problem = QStringLiteral("%1 的日期 %2 不存在").arg(QLatin1String(name), dateValueText(t));
        return std::nullopt;
    }
    return d;
}

QString eventLabel(int number, int line, const QString &summary)
{
    QString label = QStringLiteral("第%1个事件（第%2行").arg(number).arg(line);
    if (!summary.isEmpty())
        label += QStringLiteral("，“%1”").arg(summary);
    return label + QStringLiteral("）");
}

QString cleanText(const char *text)
{
    // Null text becomes empty; control characters such as tabs become spaces before the ends are
    // trimmed.
    QString s = QString::fromUtf8(text ? text : "");
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return s.trimmed();
}

} // namespace

IcsRead IcsFile::read(const QString &path)
{
    IcsRead r;
    const QString named = QDir::toNativeSeparators(path);
    // Sets the error on r and returns it, so each early exit is one return.
    const auto refused = [&](const QString &why) {
        r.error = why;
        return r;
    };
    const auto notRegular = [&] {
        return refused(QStringLiteral("“%1”不是普通文件，不能作为日历导入！").arg(named));
    };
    const auto tooBig = [&] {
        return refused(
            QStringLiteral("文件“%1”太大，日历文件最大 %2 字节！").arg(named).arg(maxBytes));
    };
    // The kind first, so that a device is not even opened; then opened without waiting (a FIFO
    // without a writer would block the open) and the kind checked again on what was opened.
    // Windows' stat knows no devices or pipes by name (NUL, \\.\pipe\…): there only what was
    // opened tells them.
    struct stat st;
    // When stat fails for another reason, the open below reports the error.
    if (sysfile::stat(path, &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return notRegular();
    }
#ifndef Q_OS_WIN
    else if (errno == ENOENT || errno == ENOTDIR) {
        // On Windows a missing path is reported by the failing open instead.
        return refused(QStringLiteral("找不到文件“%1”！").arg(named));
    }
#endif
    // O_NONBLOCK lets a FIFO without a writer open at once, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor from child processes.
    const int fd = sysfile::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return refused(QStringLiteral("找不到文件“%1”！").arg(named));
        return refused(QStringLiteral("无法读取文件“%1”！").arg(named));
    }
    // Checked again on the descriptor: the path may have changed since stat, and on Windows this
    // is the only check of the kind.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular();
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return refused(QStringLiteral("文件“%1”太大（%2 字节），日历文件最大 %3 字节！")
                           .arg(named)
                           .arg(qint64(st.st_size))
                           .arg(maxBytes));
    }
    // Room for what the file holds now, grown should it grow meanwhile, up to one byte over the
    // limit (which tells a file that is too big).
    QByteArray bytes(qMin<qint64>(st.st_size, maxBytes) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        // When the buffer is full, reading stops once it is one byte over the limit; otherwise the
        // buffer doubles, capped at maxBytes + 1. Example: a 10-byte file gets an 11-byte buffer,
        // reads 10, and the next read returns 0.
        if (got == bytes.size()) {
            if (got > maxBytes)
                break;
            bytes.resize(qMin<qint64>(2 * got, maxBytes + 1));
        }
        // A read may return less than asked, so the loop goes on until end of file and retries a
        // read interrupted by a signal.
        const auto n = ::read(fd, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return refused(QStringLiteral("无法读取文件“%1”！").arg(named));
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    // Getting past maxBytes means the file grew beyond the limit after fstat.
    if (got > maxBytes)
        return tooBig();
    bytes.truncate(got);
    r = parse(bytes);
    // parse gives its reason without the path; the file name is put in front here.
    if (!r.ok)
        r.error = QStringLiteral("日历文件“%1”无法导入：%2").arg(named, r.error);
    return r;
}

IcsRead IcsFile::parse(const QByteArray &input)
{
    IcsRead r;
    QByteArray bytes = input;
    // A leading UTF-8 byte order mark is dropped, so the first line reads as BEGIN.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // libical is given a C string, which a NUL byte would end early, so such a file is refused
    // first.
    if (bytes.contains('\0')) {
        r.error = QStringLiteral("文件中有空字节，这不是 iCalendar 文本文件。");
        return r;
    }
    const Outline frame = outline(bytes);
    if (!frame.error.isEmpty()) {
        r.error = frame.error;
        return r;
    }

    // Keeps libical errors from ending the process, so bad input is reported through the checks
    // below.
    icalerror_set_errors_are_fatal(0);
    const Component root(icalparser_parse_string(bytes.constData()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        r.error = QStringLiteral("无法读取日历（VCALENDAR）。");
        return r;
    }

    int number = 0;
    for (icalcomponent *event =
             icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // libical found more events than the outline, so pairing by position would fail; the file
        // is refused.
        if (number >= frame.events.size()) {
            r.error = QStringLiteral("无法读取日历中的事件。");
            return r;
        }
        const RawEvent &raw = frame.events.at(number);
        ++number;
        icalproperty *summaryProperty =
            icalcomponent_get_first_property(event, ICAL_SUMMARY_PROPERTY);
        const QString summary =
            summaryProperty ? cleanText(icalproperty_get_summary(summaryProperty)) : QString();
        const QString label = eventLabel(number, raw.line, summary);
        // Any refusal also clears the events collected so far, so a file imports whole or not at
        // all.
        auto refuse = [&](const QString &why) {
            r.error = label + QStringLiteral("：") + why + QStringLiteral("。整个文件未导入。");
            r.events.clear();
            return r;
        };

        // A count that differs means libical dropped or added a property the outline saw, such as
        // a DTSTART whose value it could not read.
        for (const QString &name : decisive) {
            const int written = raw.counts.value(name);
            if (countOf(event, name) != written) {
                // The file's own line, not the reader's English account of it.
                const auto line = raw.firstLines.constFind(name);
                return refuse(QStringLiteral("%1 无法读取%2")
                                  .arg(name, line == raw.firstLines.cend()
                                           ? QString()
                                           : QStringLiteral("（第%1行：%2）")
                                                 .arg(line->first)
                                                 .arg(shown(line->second))));
            }
            // Only RDATE, EXDATE and the X- properties may appear more than once; any other
            // decisive property written twice refuses the event.
            if (written > 1 && !name.startsWith(QLatin1String("X-")) &&
                name != QLatin1String("RDATE") && name != QLatin1String("EXDATE"))
                return refuse(QStringLiteral("%1 出现了%2次").arg(name).arg(written));
        }
        // Any recurrence property refuses the event; only single events are imported.
        for (const char *repeating : {"RRULE", "RDATE", "EXDATE", "RECURRENCE-ID"})
            if (raw.counts.value(QLatin1String(repeating)) > 0)
                return refuse(QStringLiteral("这是重复事件（%1）；本程序只导入不重复的全天事件，"
                                             "请在日历程序中把它展开为单独的事件")
                                  .arg(QLatin1String(repeating)));

        icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!start)
            return refuse(QStringLiteral("没有开始日期（DTSTART）"));
        QString problem;
        const auto first = dateOf(start, "DTSTART", &problem);
        if (!first)
            return refuse(problem);
        // With neither DTEND nor DURATION, the event is the single day of DTSTART.
        QDate last = *first;
        icalproperty *end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
        icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
        if (end && duration)
            return refuse(QStringLiteral("同时有 DTEND 和 DURATION"));
        if (end) {
            const auto after = dateOf(end, "DTEND", &problem);
            if (!after)
                return refuse(problem);
            // A DATE DTEND is exclusive: DTSTART 20240101 with DTEND 20240104 gives a last day of
            // 20240103. An end on or before the start is refused.
            if (*after <= *first)
                return refuse(QStringLiteral("结束日期（DTEND %1）不晚于开始日期（DTSTART %2）")
                                  .arg(after->toString(QStringLiteral("yyyyMMdd")),
                                       first->toString(QStringLiteral("yyyyMMdd"))));
            last = after->addDays(-1);
        } else if (duration) {
            const icaldurationtype d = icalproperty_get_duration(duration);
            // A week counts seven days: P1W2D gives 9 days, so last is first plus 8.
            const qint64 days = qint64(d.days) + 7 * qint64(d.weeks);
            // A duration with any time part, a negative or zero one, or one over 100000 days is
            // refused.
            if (d.is_neg || d.hours || d.minutes || d.seconds || days <= 0 || days > 100000)
                return refuse(QStringLiteral("全天事件的时长（DURATION %1）应为正的整天或整周")
                                  .arg(QString::fromUtf8(icaldurationtype_as_ical_string(d))));
            last = first->addDays(days - 1);
        }

        icalproperty *status = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY);
        // Cancelled events are skipped only after the checks above, so a malformed cancelled event
        // still refuses the file; the range check is not applied to them.
        if (status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED) {
            ++r.cancelled;
            continue;
        }

        // Both ends are checked, so an event that starts in range but runs out of it is refused.
        for (const QDate &day : {*first, last})
            if (!calendarDayInRange(day))
                return refuse(QStringLiteral("日期 %1 超出范围，只能在%2年至%3年之间")
                                  .arg(day.toString(QStringLiteral("yyyyMMdd")))
                                  .arg(calendarFirstDay().year())
                                  .arg(calendarLastDay().year()));

        IcsEvent e;
        e.first = *first;
        e.last = last;
        e.summary = summary;
        if (icalproperty *uid = icalcomponent_get_first_property(event, ICAL_UID_PROPERTY))
            e.uid = cleanText(icalproperty_get_uid(uid));
        // kind is set only from a key that calendarKindFromKey turns into a value; weekday and
        // plan are read only then.
        if (const char *kind = xValue(event, kindProperty))
            e.kind = calendarKindFromKey(QString::fromUtf8(kind));
        if (e.kind) {
            // toInt gives 0 for text that is not a number.
            if (const char *w = xValue(event, weekdayProperty))
                e.weekday = QString::fromUtf8(w).trimmed().toInt();
            if (const char *p = xValue(event, planProperty))
                e.plan = cleanText(p);
        }
        r.events << e;
    }
    // libical finding fewer events than the outline also refuses the file, the mirror of the check
    // at the top of the loop.
    if (number != frame.events.size()) {
        r.error = QStringLiteral("无法读取日历中的事件。");
        r.events.clear();
        return r;
    }
    // A file whose events were all cancelled ends here too.
    if (r.events.isEmpty()) {
        r.error = QStringLiteral("日历中没有可导入的全天事件。");
        return r;
    }
    r.ok = true;
    return r;
}

QByteArray IcsFile::text(const QList<CalendarEntry> &entries)
{
    // The calendar takes the events added below, so freeing it frees them as well.
    const Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//vododa//校历//ZH"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    // One DTSTAMP in UTC, to the second, shared by every event of this export.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    icaltimetype stamp = icaltime_null_time();
    stamp.year = now.date().year();
    stamp.month = now.date().month();
    stamp.day = now.date().day();
    stamp.hour = now.time().hour();
    stamp.minute = now.time().minute();
    stamp.second = now.time().second();
    stamp.zone = icaltimezone_get_utc_timezone();

    // Starts from icaltime_null_date, so the value is a DATE without a time part.
    auto date = [](const QDate &d) {
        icaltimetype t = icaltime_null_date();
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        return t;
    };
    // Builds an extension property: its value first, then its name.
    auto x = [](const char *name, const QString &value) {
        icalproperty *p = icalproperty_new_x(value.toUtf8().constData());
        icalproperty_set_x_name(p, name);
        return p;
    };
    for (const CalendarEntry &e : entries) {
        icalcomponent *event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        // The UID joins the dates with the first 12 hex digits of a SHA-1 over kind, name, plan
        // and weekday separated by '|'. The same entry exported again gets the same UID, for
        // example 20240101-20240103-<12 hex>@vododa.
        const QByteArray key = calendarKindKey(e.kind).toUtf8() + '|' + e.name.toUtf8() + '|' +
            e.plan.toUtf8() + '|' + QByteArray::number(e.weekday);
        const QByteArray uid = e.first.toString(QStringLiteral("yyyyMMdd")).toLatin1() + '-' +
            e.last.toString(QStringLiteral("yyyyMMdd")).toLatin1() + '-' +
            QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(12) + "@vododa";
        icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalproperty *start = icalproperty_new_dtstart(date(e.first));
        icalproperty_add_parameter(start, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(event, start);
        // DTEND is the day after the last one, the exclusive end that parse undoes with
        // addDays(-1).
        icalproperty *end = icalproperty_new_dtend(date(e.last.addDays(1)));
        icalproperty_add_parameter(end, icalparameter_new_value(ICAL_VALUE_DATE));
        icalcomponent_add_property(event, end);
        icalcomponent_add_property(event, icalproperty_new_summary(e.name.toUtf8().constData()));
        // Off days are written as transparent and all other kinds as opaque.
        icalcomponent_add_property(event,
                                   icalproperty_new_transp(e.kind == CalendarKind::Off
                                                               ? ICAL_TRANSP_TRANSPARENT
                                                               : ICAL_TRANSP_OPAQUE));
        icalcomponent_add_property(event, x(kindProperty, calendarKindKey(e.kind)));
        // weekday and plan are written only when set; parse reads them only for an event with a
        // known kind.
        if (e.weekday > 0)
            icalcomponent_add_property(event, x(weekdayProperty, QString::number(e.weekday)));
        if (!e.plan.isEmpty())
            icalcomponent_add_property(event, x(planProperty, e.plan));
        icalcomponent_add_component(calendar.get(), event);
    }
    // The _r variant hands the caller a buffer of its own, which is copied into the QByteArray
    // before it is freed.
    char *text = icalcomponent_as_ical_string_r(calendar.get());
    const QByteArray out(text);
    icalmemory_free_buffer(text);
    return out;
}

bool IcsFile::write(const QString &path, const QList<CalendarEntry> &entries, QString *error,
                    const QStringList &ownFiles)
{
    const QString shown = QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path));
    const QString why = exportfile::write(path, text(entries), ownFiles, shown,
                                          QStringLiteral("校历"));
    if (why.isEmpty())
        return true;
    // error may be null; the reason is then dropped.
    if (error)
        *error = why;
    return false;
}

} // namespace vododa
