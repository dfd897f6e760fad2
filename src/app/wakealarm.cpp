#include "app/wakealarm.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "engine/bellsahead.h"

namespace vododa {

WakeAlarm::WakeAlarm(AppSettings &settings, Store &store, LogBook &log, const Clock &clock,
                     SystemIntegration &integration)
    : settings_(settings)
    , store_(store)
    , log_(log)
    , clock_(clock)
    , integration_(integration)
{
}

std::optional<QDateTime> WakeAlarm::wakeTime(int leadMinutes)
{
    const QDateTime now = clock_.now();
    const QString plan = settings_.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    BellsAhead ahead(store_, plan);
    const auto bell = ahead.next(QDateTime(now.date().addDays(1), QTime(0, 0)), maxDays);
    if (ahead.outcome() != Store::Outcome::Done)
        return std::nullopt;
    if (!bell)
        return QDateTime();
    const QDateTime wake = bell->at.addSecs(-60 * qint64(leadMinutes));
    return wake > now.addDays(maxDays) ? QDateTime() : wake;
}

void WakeAlarm::arm(bool sure)
{
    const WakeOption option = settings_.readWakeOption();
    if (!option.on) {
        // Switched off: an alarm this program set is taken back, once.
        if (set_ && set_->isValid()) {
            const QString failure = integration_.setwakealarm(QDateTime());
            if (failure.isEmpty()) {
                set_ = QDateTime();
                note(QStringLiteral("自动开机已关闭，已取消定时开机"), sure);
            } else {
                note(QStringLiteral("无法取消定时开机：") + failure, sure);
            }
        }
        return;
    }
    const QString unavailable = integration_.wakeAlarmUnavailable();
    if (!unavailable.isEmpty()) {
        note(QStringLiteral("无法设定自动开机：") + unavailable, sure);
        return;
    }
    // The store is never waited for on the bell clock's own occasions; before a power-off the
    // day's bells are over and the usual wait is worth it.
    std::optional<QDateTime> wake;
    {
        StoreWait wait(store_, sure ? store_.busyWait() : 0);
        wake = wakeTime(option.leadMinutes);
    }
    if (!wake) {
        note(QStringLiteral("数据文件暂时无法读取，自动开机时间未更新"), sure);
        return;
    }
    if (!sure && set_ && *set_ == *wake)
        return;
    const QString failure = integration_.setwakealarm(*wake);
    if (!failure.isEmpty()) {
        set_.reset();
        note(QStringLiteral("无法设定自动开机：") + failure, sure);
        return;
    }
    set_ = *wake;
    if (wake->isValid())
        note(QStringLiteral("已设定 %1 自动开机")
                 .arg(wake->toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
             sure);
    else
        note(QStringLiteral("%1 天内没有铃声，已取消定时开机").arg(maxDays), sure);
}

void WakeAlarm::armForSleep()
{
    const WakeOption option = settings_.readWakeOption();
    if (!option.on)
        return;
    if (const QString unavailable = integration_.wakeAlarmUnavailable(); !unavailable.isEmpty()) {
        note(QStringLiteral("无法设定自动开机：") + unavailable, true);
        return;
    }
    // The sleep waits only a few seconds: the store is not waited for.
    const QDateTime now = clock_.now();
    const QString plan = settings_.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    std::optional<ComingBell> bell;
    {
        StoreWait noWait(store_, 0);
        BellsAhead ahead(store_, plan);
        bell = ahead.next(now, maxDays);
        if (ahead.outcome() != Store::Outcome::Done) {
            note(QStringLiteral("数据文件暂时无法读取，未能设定唤醒时间"), true);
            return;
        }
    }
    if (!bell)
        return;
    const QDateTime wake = qMax(bell->at.addSecs(-60 * qint64(option.leadMinutes)), now.addSecs(60));
    const QString failure = integration_.setwakealarm(wake);
    if (!failure.isEmpty()) {
        set_.reset();
        note(QStringLiteral("无法设定自动开机：") + failure, true);
        return;
    }
    set_ = wake;
    note(QStringLiteral("已设定 %1 自动唤醒电脑").arg(wake.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
         true);
}

void WakeAlarm::note(const QString &message, bool sure)
{
    // The same words again (a reload after an edit) are not repeated, unless before a
    // power-off, where the log shows what the PC was left with.
    if (!sure && message == lastNote_)
        return;
    lastNote_ = message;
    log_.note(message);
}

} // namespace vododa
