#include "editor/pointsaver.h"

#include "core/settings.h"
#include "core/timetext.h"
#include "editor/timefields.h"
#include "playback/targets.h"

#include <QRegularExpression>

namespace vododa {

namespace {

const QString yes = QStringLiteral("是");
const QString no = QStringLiteral("否");

bool isWholeNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// Three boxes holding a time of day: digits only, hour at most 23, minutes and seconds at
// most 59. An empty box or one holding anything but digits is no time.
bool validTime(const QString &h, const QString &m, const QString &s)
{
    if (!isWholeNumber(h) || !isWholeNumber(m) || !isWholeNumber(s))
        return false;
    return h.toInt() <= 23 && m.toInt() <= 59 && s.toInt() <= 59;
}

SaveOutcome refuse(const QString &message, const QString &title = QString())
{
    SaveOutcome o;
    o.message = message;
    o.title = title;
    return o;
}

// Another program holds the store: the point is kept in the editor, to be saved again later.
QString notSavedInUse(const Store &store)
{
    return QStringLiteral("铃点没有保存。\n") + store.busyMessage();
}

} // namespace

SaveOutcome PointSaver::check(const PointFields &f, const QString &plan)
{
    // 1. The custom volume box, whichever option is chosen.
    if (!isWholeNumber(f.customVolume) || f.customVolume.size() > 3 || f.customVolume.toInt() > 100)
        return refuse(QStringLiteral("音量范围为0-100！"));
    // 2, 3. Nothing empty.
    if (f.hour.isEmpty() || f.minute.isEmpty() || f.second.isEmpty())
        return refuse(QStringLiteral("数据有空"));
    if (f.target.isEmpty())
        return refuse(QStringLiteral("数据有空"));
    // 4, 5. Times of day.
    if (!validTime(f.hour, f.minute, f.second))
        return refuse(QStringLiteral("播放时间不正确!"));
    if (f.stopTicked && !validTime(f.stopHour, f.stopMinute, f.stopSecond))
        return refuse(QStringLiteral("停止时间不正确!"));
    // 6. A stop time at least one second after the play time.
    SaveOutcome o;
    o.playtime = boxesToTimeText(f.hour, f.minute, f.second);
    if (f.stopOn) {
        if (!validTime(f.stopHour, f.stopMinute, f.stopSecond))
            return refuse(QStringLiteral("停止时间不正确!"));
        o.stoptime = boxesToTimeText(f.stopHour, f.stopMinute, f.stopSecond);
        if (secondsOfDay(o.stoptime) - secondsOfDay(o.playtime) < 1)
            return refuse(QStringLiteral("结束时间应该晚于播放时间!"));
    }
    // 7. The target must exist; quick bells are not tested.
    const QString trimmed = f.target.trimmed();
    const QString key = targetkey(trimmed, settings_);
    if (!AppSettings::quickbellindex(key)) {
        QString probe = key; // targetkind cuts a program's switches itself
        if (targetkind(probe, settings_) == TargetMissing)
            return refuse(QStringLiteral("你指定的文件或文件夹:") + trimmed +
                          QStringLiteral("不存在，请重新指定！"));
    }
    // 8. The stored target's length.
    if (key.size() > maxTargetLength)
        return refuse(
            QStringLiteral("对不起，您指定的文件路径太长了，请将文件复制到相对简单的路径再试。"));
    // 9. At least one relay.
    QString mask;
    for (bool r : f.relays)
        mask += r ? QLatin1Char('1') : QLatin1Char('0');
    if (mask == QLatin1String("00000000"))
        return refuse(QStringLiteral("您至少需要选中一只继电器！"));

    BellRow &row = o.row;
    row.plan = plan.trimmed();
    row.playtime = o.playtime;
    row.playname = key;
    row.endtime = o.stoptime;
    row.endtimeNull = o.stoptime.isEmpty();
    row.volu = f.volume;
    row.xq[0] = f.days[6] ? yes : no; // Sunday
    for (int i = 0; i < 6; ++i)
        row.xq[i + 1] = f.days[i] ? yes : no; // Monday … Saturday
    row.playqu = mask;
    row.playquNull = false;
    return o;
}

bool PointSaver::clashes(const QString &plan, const QString &playtime,
                         const std::array<bool, 7> &days)
{
    const QList<BellRow> rows = store_.pointsAtTime(plan.trimmed(), playtime);
    for (const BellRow &r : rows) {
        if (days[6] && r.xq[0] == yes)
            return true;
        for (int i = 0; i < 6; ++i)
            if (days[i] && r.xq[i + 1] == yes)
                return true;
    }
    return false;
}

SaveOutcome PointSaver::add(const PointFields &fields, const QString &plan, int pointsShown)
{
    SaveOutcome o = check(fields, plan);
    if (!o.ok())
        return o;
    if (pointsShown >= maxPoints)
        return refuse(QStringLiteral("记录数不能超过88个"));
    if (clashes(plan, o.playtime, fields.days))
        return refuse(clashMessage(), clashTitle());
    // A clash test the store could not answer is no test: nothing is saved.
    if (store_.lastBusy() || !store_.addPoint(o.row))
        return refuse(store_.lastBusy() ? notSavedInUse(store_)
                                        : QStringLiteral("无法写入数据文件，铃点没有保存！"));
    return o;
}

SaveOutcome PointSaver::edit(const PointFields &fields, const QString &plan,
                             const QString &oldPlaytime, const QString &oldStoredTarget)
{
    SaveOutcome o = check(fields, plan);
    if (!o.ok())
        return o;
    const QString old = oldPlaytime.trimmed();
    const bool moved = o.playtime != old;
    if (moved && clashes(plan, o.playtime, fields.days))
        return refuse(clashMessage(), clashTitle());
    if ((moved && store_.lastBusy()) ||
        !store_.updatePoint(plan.trimmed(), old, oldStoredTarget, o.row))
        return refuse(store_.lastBusy()
                          ? notSavedInUse(store_)
                          : QStringLiteral("出现未知错误，请与作者联系。错误代码：121"));
    return o;
}

} // namespace vododa
