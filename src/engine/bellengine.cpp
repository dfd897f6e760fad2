#include "engine/bellengine.h"

#include "core/dayrule.h"
#include "core/holidays.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "playback/mediaplayer.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace vododa {

BellEngine::BellEngine(AppSettings &settings, Store &store, LogBook &log, Clock &clock,
                       TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , store_(store)
    , days_(store)
    , log_(log)
    , clock_(clock)
    , timer1_(timers.createTimer(this))
    , timer2_(timers.createTimer(this))
    , timer3_(timers.createTimer(this))
    , timer4_(timers.createTimer(this))
{
    connect(timer1_.get(), &BellTimer::tick, this, &BellEngine::clockTick);
    connect(timer2_.get(), &BellTimer::tick, this, &BellEngine::bellWaitTick);
    connect(timer3_.get(), &BellTimer::tick, this, &BellEngine::stopWatchTick);
    connect(timer4_.get(), &BellTimer::tick, this, &BellEngine::leadDelayTick);
    timer1_->setInterval(1000);
    // The bell wait and the stop watch are switched on; they run once given an interval.
    timer2_->setEnabled(true);
    timer3_->setEnabled(true);
    grid_.clear(15);
}

BellEngine::~BellEngine() = default;

int BellEngine::hangfire() const
{
    return settings_.hangfire;
}

QString BellEngine::tipForMode(int runmode)
{
    switch (runmode) {
    case 0:
        return QStringLiteral("青禾vododa  已暂停");
    case 1:
        return QStringLiteral("青禾vododa  正在运行");
    case 2:
        return QStringLiteral("青禾vododa  临时调用");
    default:
        return QString();
    }
}

QString BellEngine::modeTip() const
{
    // A holiday rings no bell: the tip does not say the bells are running.
    if (runmode_ == 1 && holidayVisible_)
        return tipForMode(0);
    return tipForMode(runmode_);
}

QString BellEngine::clocktext(const QTime &t)
{
    QString text = timetext(t);
    if (text.size() == 7)
        text.prepend(QLatin1Char('0'));
    return text;
}

void BellEngine::start()
{
    checkClock();
    timer4_->setInterval(settings_.hangfire * 1000);
    timer4_->setEnabled(false);
    clockTick();
    timer1_->setEnabled(true);
}

// ---------------------------------------------------------------- day table

void BellEngine::setDateLabel(const QString &text)
{
    if (text == dateText_)
        return;
    dateText_ = text;
    emit displayChanged();
    onDateChanged();
}

void BellEngine::onDateChanged()
{
    log_.clear();
    emit logCleared();
    emit dateChanged();
    lamp_ = Lamp::Green;
    timer2_->setEnabled(true);
    loadtoday(0);
    trayTip_ = modeTip();
    emit displayChanged();
    emit trayTipChanged();
    emit trayIconChanged();
}

void BellEngine::showRunningState()
{
    runningIcon_ = true;
    pauseChecked_ = false;
}

void BellEngine::showPausedState()
{
    runningIcon_ = false;
    pauseChecked_ = true;
    lamp_ = Lamp::Red;
    statusText_ = QStringLiteral("系统状态：已暂停");
    trayTip_ = tipForMode(0);
    runmode_ = 0;
}

BellEngine::Reading BellEngine::readToday(int weekday, const QDate &today)
{
    Reading r;
    r.plan = settings_.ini().readini(QStringLiteral("当前计划"), QStringLiteral("name"));
    // What the calendar says today runs: a dated entry, the store's holidays, or the active
    // plan's own weekday. A weekday the operator chose holds over all of it. Read before
    // anything changes; the store is never waited for.
    {
        StoreWait noWait(store_, 0);
        r.run = DayRule::decide(store_, r.plan, today);
        if (store_.lastBusy())
            r.run = aheadRun_ && aheadRun_->date == today ? aheadRun_ : std::nullopt;
    }
    if (!r.run)
        return r;
    r.dayOff = weekday <= 0 && (r.run->kind == DayKind::Off || r.run->kind == DayKind::Holiday);
    r.weekday = weekday <= 0 ? weekdaynumber(today) : qMin(weekday, 7);
    QString usedPlan = r.plan;
    if (weekday <= 0 && !r.dayOff) {
        r.weekday = r.run->weekday;
        usedPlan = r.run->plan;
    }
    if (r.dayOff) {
        r.day = DayReader::Day();
        return r;
    }
    r.day = days_.read(usedPlan, today, r.weekday);
    if (!r.day)
        return r;
    for (const BellRow &row : r.day->bells) {
        if (r.entries.size() >= maxDayEntries) {
            ++r.overflow;
            continue;
        }
        DayEntry e;
        const auto t = parseTimeText(row.playtime);
        e.playtime = t ? timetext(*t) : row.playtime;
        e.target = row.playname;
        if (!row.endtime.isEmpty()) {
            const auto st = parseTimeText(row.endtime);
            e.stoptime = st ? timetext(*st) : row.endtime;
        }
        e.volume = row.volu;
        e.zones = row.playqu;
        e.state = Waiting;
        r.entries.append(e);
    }
    return r;
}

void BellEngine::loadtoday(int weekday, bool keepDay)
{
    const QDate today = clock_.now().date();
    Reading reading = readToday(weekday, today);
    if (!reading.run || !reading.day) {
        waitForStore(reading.plan, weekday, today);
        return;
    }
    loadReading(weekday, today, reading, keepDay);
}

void BellEngine::loadReading(int weekday, const QDate &today, const Reading &reading,
                             bool keepDay)
{
    const QString &curplan = reading.plan;
    const std::optional<DayRun> &run = reading.run;
    const std::optional<DayReader::Day> &day = reading.day;
    const bool dayOff = reading.dayOff;
    const int usedWeekday = reading.weekday;
    if (day->readAhead)
        log_.note(
            QStringLiteral("数据文件正被其他程序使用，今天的铃声按前一天预先读取的内容载入。"));
    else if (pendingLoad_)
        log_.note(QStringLiteral("数据文件已可读取，今天的铃声已载入。"));
    pendingLoad_.reset();
    days_.forgetReadAhead();

    planLabel_ = QStringLiteral("当前计划: ") + curplan;

    showRunningState();

    QHash<QString, int> keptStates;
    if (keepDay && tableDate_ == today) {
        for (const DayEntry &e : daytable_)
            if (e.state != Waiting && e.state != Passed)
                keptStates.insert(entryKey(e), e.state);
    }
    tableDate_ = today;
    plan_ = curplan;
    loadedWeekday_ = weekday;
    grid_.clear(15);
    daytable_.clear();
    setDayRun(*run, weekday);
    emit dayLoaded();

    if (weekday <= 0) {
        if (dayOff) {
            holidayName_ = run->name;
            holidayVisible_ = true;
            statusText_ = QStringLiteral("系统状态：节假日暂停");
            emit displayChanged();
            emit gridChanged();
            endofday();
            return;
        }
        holidayVisible_ = false;
        holidayName_.clear();
        statusText_ = QStringLiteral("系统状态：正常运行");
        runmode_ = 1;
    } else {
        statusText_ = QStringLiteral("系统状态：临时调至周") + weekdaychar(usedWeekday);
        runmode_ = 2;
    }

    daytable_ = reading.entries;
    for (int i = 0; i < reading.overflow; ++i)
        log_.appendLine(QStringLiteral("警告：记录数超过88，超出部分将无效！！"));
    // The operator's day stays: a bell disabled, rung or missed today keeps its state.
    for (DayEntry &e : daytable_) {
        const auto kept = keptStates.constFind(entryKey(e));
        if (kept != keptStates.cend())
            e.state = *kept;
    }
    emit displayChanged();

    if (daytable_.isEmpty()) {
        emit gridChanged();
        endofday();
        return;
    }

    // After the clock was stepped back, bells up to the time it had already reached are
    // behind us: they are never rung a second time.
    const QDateTime now = clock_.now();
    const bool steppedBack = highWater_.isValid() && highWater_ > now;
    int position = 1;
    for (;;) {
        DayEntry &e = daytable_[position - 1];
        const int d = secondsUntil(e.playtime);
        const auto t = parseTimeText(e.playtime);
        const bool behind = steppedBack && t && QDateTime(now.date(), *t) <= highWater_;
        if (d >= 0 && !behind) {
            nextbell_.position = position;
            nextbell_.target = e.target;
            nextbell_.playtime = e.playtime;
            nextbell_.stoptime = e.stoptime;
            nextbell_.volume = e.volume;
            nextbell_.zones = e.zones;
            timer2_->setInterval(100);
            filltoday();
            return;
        }
        if (e.state == Waiting)
            e.state = Passed;
        if (position == daytable_.size()) {
            nextbell_.position = position + 1;
            filltoday();
            endofday();
            return;
        }
        ++position;
    }
}

std::optional<bool> BellEngine::reloadIfChanged(const QString &which)
{
    const QDate today = clock_.now().date();
    if (pendingLoad_ || tableDate_ != today)
        return false; // a load waits already, or the date handler loads the day
    const int weekday = runmode_ == 2 ? loadedWeekday_ : 0;
    Reading reading = readToday(weekday, today);
    if (!reading.run || !reading.day || reading.day->readAhead)
        return std::nullopt;
    const auto same = [](const DayEntry &a, const DayEntry &b) {
        return a.playtime == b.playtime && a.target == b.target && a.stoptime == b.stoptime &&
            a.volume == b.volume && a.zones == b.zones;
    };
    const bool sameTable = std::equal(reading.entries.cbegin(), reading.entries.cend(),
                                      daytable_.cbegin(), daytable_.cend(), same);
    const bool sameDay = reading.run->kind == dayRun_.kind && reading.run->name == dayRun_.name &&
        reading.run->reason == dayRun_.reason &&
        planLabel_ == QStringLiteral("当前计划: ") + reading.plan;
    if (sameTable && sameDay)
        return false;
    QSet<QString> before, after;
    for (const DayEntry &e : daytable_)
        before.insert(entryKey(e));
    for (const DayEntry &e : reading.entries)
        after.insert(entryKey(e));
    const qsizetype added = QSet<QString>(after).subtract(before).size();
    const qsizetype removed = QSet<QString>(before).subtract(after).size();
    if (pauseChecked_) {
        const bool waitWasOn = timer2_->isEnabled();
        loadReading(weekday, today, reading, true);
        timer2_->setEnabled(waitWasOn);
        showPausedState();
        filltoday();
    } else {
        loadReading(weekday, today, reading, true);
        if (runmode_ == 2)
            lamp_ = Lamp::Yellow;
        trayTip_ = modeTip();
    }
    log_.note(QStringLiteral("%1已被其他程序修改，今天的铃声已重新载入（新增 %2 个，删除 %3 个）")
                  .arg(which)
                  .arg(added)
                  .arg(removed));
    emit displayChanged();
    emit trayTipChanged();
    emit trayIconChanged();
    return true;
}

void BellEngine::waitForStore(const QString &curplan, int weekday, const QDate &today)
{
    const bool keep = tableDate_ == today;
    if (!pendingLoad_)
        log_.note(keep ? QStringLiteral("数据文件正被其他程序使用，今天的铃声暂按已载入的运行，"
                                        "稍后自动重新载入。")
                       : QStringLiteral("数据文件正被其他程序使用，今天的铃声暂时无法载入，"
                                        "稍后自动重试。"));
    pendingLoad_ = weekday;
    if (keep)
        return;
    // Another day's bells are none of today's: nothing rings until the store answers.
    planLabel_ = QStringLiteral("当前计划: ") + curplan;
    daytable_.clear();
    grid_.clear(15);
    nextbell_ = NextBell();
    timer2_->setInterval(0);
    holidayVisible_ = false;
    holidayName_.clear();
    statusText_ = QStringLiteral("系统状态：等待读取数据文件");
    emit displayChanged();
    emit gridChanged();
}

void BellEngine::retryLoad()
{
    if (pauseChecked_)
        reloadtoday();
    else
        loadtoday(*pendingLoad_, true);
    if (pendingLoad_)
        return;
    trayTip_ = modeTip();
    emit displayChanged();
    emit trayTipChanged();
    emit trayIconChanged();
}

void BellEngine::setDayRun(const DayRun &run, int chosenWeekday)
{
    dayRun_ = run;
    QString reason = run.reason;
    if (chosenWeekday > 0) {
        const int w = qMin(chosenWeekday, 7);
        const QString plan =
            settings_.ini().readini(QStringLiteral("当前计划"), QStringLiteral("name"));
        reason = DayRule::dateText(run.date) +
            QStringLiteral("：临时调用计划“%1”%2的铃声").arg(plan, calendarWeekdayName(w));
    }
    // A day the calendar changes is said once in the log: a day off, a holiday, a make-up
    // workday, a special day (also when its plan is gone).
    if (chosenWeekday <= 0 && run.kind != DayKind::Normal && run.reason != loggedReason_) {
        loggedReason_ = run.reason;
        log_.note(run.reason);
    }
    if (reason != todayReason_) {
        todayReason_ = reason;
        emit todayReasonChanged(todayReason_);
    }
}

void BellEngine::reloadtoday()
{
    if (!pauseChecked_) {
        loadtoday(0, true);
        return;
    }
    // Paused: reload the bells, keep the pause.
    const bool waitWasOn = timer2_->isEnabled();
    loadtoday(0, true);
    timer2_->setEnabled(waitWasOn);
    showPausedState();
    filltoday();
    emit displayChanged();
    emit trayTipChanged();
    emit trayIconChanged();
}

void BellEngine::filltoday()
{
    bool showsQuickBell = false;
    grid_.clear(grid_.rows);
    const int count = daytable_.size();
    if (count > 0) {
        for (int i = 1; i <= count; ++i) {
            grid_.setRows(count + 7);
            const DayEntry &e = daytable_.at(i - 1);
            auto &row = grid_.cells[i];
            row[0].text = QString::number(i);
            if (runmode_ == 0) {
                row[1].text = QStringLiteral("暂停");
            } else {
                row[1].text = stateText(e.state);
                if (e.state == Disabled || e.state == Missed)
                    row[1].color = Qt::red;
                else if (e.state == Waiting || e.state > Missed || e.state < 0)
                    row[1].color = Qt::blue;
            }
            row[2].text = e.playtime;
            row[3].text = showname(e.target);
            if (AppSettings::quickbellindex(e.target) > 0)
                showsQuickBell = true;
            row[4].text = e.stoptime;
            row[5].text = QString::number(e.volume);
        }
        if (grid_.rows < 14)
            grid_.setRows(15);
        if (nextbell_.position >= 7)
            grid_.topRow = nextbell_.position - 6;
    }
    emit gridChanged();
    if (showsQuickBell)
        emit quickBellShown();
}

QString BellEngine::showname(const QString &target) const
{
    const int n = AppSettings::quickbellindex(target);
    if (n > 0)
        return settings_.quickbells[n - 1].name;
    return target;
}

void BellEngine::endofday()
{
    timer2_->setInterval(0);
    // A bell with a stop time that still plays keeps its stop watch (the last bell of the day
    // may be removed or disabled while it plays): otherwise it would play on, repeated, long
    // past its stop time.
    const bool timedBellPlaying =
        player_ && !stoptime_.isEmpty() && player_->playState() == MediaPlayer::Playing;
    if (!timedBellPlaying)
        timer3_->setInterval(0);
    nextbell_.target.clear();
    nextbell_.playtime.clear();
    nextbell_.stoptime.clear();
    nextbell_.volume = 0;
    emit dayEnded();
    if (settings_.shutdownafter) {
        // Closing stops asking only while a countdown is really open.
        if (endOfDay_ && endOfDay_->openShutdownCountdown())
            settings_.exitmode = 8;
        filltoday();
    }
}

std::optional<int> BellEngine::secondsToNextBell() const
{
    if (nextbell_.playtime.isEmpty())
        return std::nullopt;
    return secondsUntil(nextbell_.playtime);
}

std::optional<ComingBell> BellEngine::nextToRing() const
{
    const QDateTime now = clock_.now();
    if (pauseChecked_ || tableDate_ != now.date())
        return std::nullopt;
    const auto at = [this](const QString &text) -> std::optional<QDateTime> {
        const int s = secondsOfDay(text);
        if (s < 0)
            return std::nullopt;
        return QDateTime(tableDate_, QTime::fromMSecsSinceStartOfDay(s * 1000));
    };
    if (requestPending_ && !request_.due.isEmpty() && request_.dueDate == tableDate_) {
        if (const auto due = at(request_.due))
            return ComingBell{*due, request_.target, dayRun_};
    }
    if (nextbell_.playtime.isEmpty())
        return std::nullopt;
    const QDateTime second = now.addMSecs(-now.time().msec());
    for (qsizetype i = qMax(nextbell_.position - 1, 0); i < daytable_.size(); ++i) {
        const DayEntry &e = daytable_.at(i);
        if (e.state != Waiting)
            continue;
        const auto due = at(e.playtime);
        if (due && *due >= second)
            return ComingBell{*due, e.target, dayRun_};
    }
    return std::nullopt;
}

int BellEngine::secondsUntil(const QString &text) const
{
    if (text != parsedText_) {
        parsedText_ = text;
        parsedSeconds_ = secondsOfDay(text);
    }
    const int target = parsedSeconds_;
    const int now = clock_.now().time().msecsSinceStartOfDay() / 1000;
    return target - now;
}

// ---------------------------------------------------------------- bell clock

void BellEngine::clockTick()
{
    checkClock();
    const QDateTime now = clock_.now();
    const QString text = clocktext(now.time());
    QString changed;
    for (int i = 0; i < 8 && i < text.size(); ++i) {
        if (clockText_.size() <= i || clockText_.at(i) != text.at(i))
            changed += QString::number(i);
    }
    clockText_ = text;
    if (!changed.isEmpty())
        emit clockChanged(clockText_, changed);
    if (now.date() != labelDate_) {
        labelDate_ = now.date();
        labelDateText_ = datelabeltext(labelDate_);
    }
    const QString shown = dateText_;
    setDateLabel(labelDateText_);
    if (pendingLoad_) {
        if (dateText_ == shown)
            retryLoad();
    } else if (now.time() >= DayReader::readAheadFrom() &&
               !days_.hasReadAhead(now.date().addDays(1))) {
        const QString plan =
            settings_.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
        const QDate tomorrow = now.date().addDays(1);
        // What the next day runs is decided first, and the bells of the plan and weekday it
        // runs are read, so that a store held at midnight costs no bell, on a special day or
        // a make-up workday too.
        StoreWait noWait(store_, 0);
        const DayRun run = DayRule::decide(store_, plan, tomorrow);
        if (!store_.lastBusy()) {
            aheadRun_ = run;
            if (run.ringsNone())
                days_.readAhead(plan, tomorrow, weekdaynumber(tomorrow));
            else
                days_.readAhead(run.plan, tomorrow, run.weekday);
        }
    }
}

void BellEngine::bellWaitTick()
{
    checkClock();
    if (nextbell_.playtime.isEmpty()) {
        timer2_->setInterval(0);
        return;
    }
    const int d = secondsUntil(nextbell_.playtime);
    const int h = settings_.hangfire;
    if (d == h) {
        const int pos = nextbell_.position;
        if (pos >= 1 && pos <= daytable_.size() && daytable_.at(pos - 1).state != Disabled)
            requestbell(nextbell_.target, nextbell_.stoptime, pos, nextbell_.volume,
                        nextbell_.zones, nextbell_.playtime);
        stepnext();
        if (!nextbell_.playtime.isEmpty())
            timer2_->setInterval(1200);
    } else if (d > h) {
        timer2_->setInterval(qMin(200 * (d - h), 3000));
    } else {
        stepnext();
        if (!nextbell_.playtime.isEmpty())
            timer2_->setInterval(200);
    }
}

void BellEngine::scrollTo(int position)
{
    grid_.topRow = position > 6 ? position - 6 : 1;
    emit gridScrolled(grid_.topRow);
}

void BellEngine::stepnext()
{
    const int pos = nextbell_.position;
    if (pos >= daytable_.size()) {
        scrollTo(pos);
        nextbell_.position = daytable_.size() + 1;
        endofday();
        return;
    }
    const DayEntry &e = daytable_.at(pos); // the entry after pos
    nextbell_.position = pos + 1;
    nextbell_.target = e.target;
    nextbell_.playtime = e.playtime;
    nextbell_.stoptime = e.stoptime;
    nextbell_.volume = e.volume;
    nextbell_.zones = e.zones;
    scrollTo(nextbell_.position);
}

void BellEngine::requestbell(const QString &target, const QString &stoptime, int index, int volume,
                             const QString &zones, const QString &dueTime)
{
    request_ = {target, stoptime, index, volume, dueTime, clock_.now().date()};
    requestPending_ = true;
    if (zones_)
        zones_->switchzones(zones);
    // A new request replaces one still waiting and waits the whole lead time again, so a
    // bell never sounds before its own time.
    // The bell wait notices the trigger second up to a poll later; the lead delay takes that
    // back, so a timetable bell sounds on its own second.
    int lead = settings_.hangfire * 1000;
    if (!dueTime.isEmpty()) {
        const int due = secondsOfDay(dueTime);
        if (due >= 0) {
            const int ms = due * 1000 - clock_.now().time().msecsSinceStartOfDay();
            lead = qBound(1, ms, lead);
        }
    }
    timer4_->setEnabled(false);
    timer4_->setInterval(lead);
    timer4_->setEnabled(true);
    if (sounder_)
        sounder_->cue(target);
}

void BellEngine::leadDelayTick()
{
    checkClock();
    if (!timer4_->isEnabled())
        return; // the clock step put the request right, or dropped it
    timer4_->setEnabled(false);
    if (!requestPending_)
        return;
    requestPending_ = false;
    PlayRequest r = request_;
    // Today's table may have been rebuilt during the lead time: the bell's row is found again
    // by its time and target.
    if (!r.due.isEmpty()) {
        for (int i = 0; i < daytable_.size(); ++i) {
            if (daytable_.at(i).playtime == r.due && daytable_.at(i).target == r.target) {
                r.index = i + 1;
                break;
            }
        }
    }
    if (sounder_)
        sounder_->ringbell(r.target, r.stoptime, r.index, r.volume);
}

void BellEngine::armStopWatch(const QString &stoptime)
{
    stoptime_ = stoptime;
    stopAhead_ = false;
    if (!stoptime.isEmpty()) {
        const int ms = secondsOfDay(stoptime) * 1000 - clock_.now().time().msecsSinceStartOfDay();
        stopDeadline_ = clock_.monotonicMs() + ms;
    }
    timer3_->setEnabled(true);
    timer3_->setInterval(stoptime.isEmpty() ? 0 : 1000);
}

void BellEngine::stopWatchTick()
{
    checkClock();
    if (stoptime_.isEmpty()) {
        timer3_->setInterval(0);
        return;
    }
    // Seconds to the stop time by the wall clock, and by the time the bell has really played:
    // a clock stepped forward past the stop time stops the bell; a clock stepped back does not
    // make it play longer than it was meant to.
    const qint64 left = stopDeadline_ - clock_.monotonicMs();
    const int byPlay = static_cast<int>(left > 0 ? (left + 999) / 1000 : -((-left) / 1000));
    const int s = qMin(secondsUntil(stoptime_), byPlay);
    if (s > 0) {
        stopAhead_ = true;
        const int interval = qMin(250 * s, 10000);
        timer3_->setInterval(interval);
        if (player_) {
            const int v = player_->volume();
            if (v > -4000 && interval < 1500)
                player_->setVolume(static_cast<int>(std::lround(v / 5.0)) + v - 150);
        }
    } else if (s == 0 || stopAhead_) {
        // The stop time reached, or passed while the watch waited (a late tick, a clock step):
        // a bell is never left playing on.
        if (player_) {
            if (player_->playState() == MediaPlayer::Playing)
                player_->stop();
            if (player_->playState() == MediaPlayer::Stopped)
                log_.note(QStringLiteral("成功停止铃声播放!"));
        }
        stoptime_.clear();
        timer3_->setInterval(0);
    } else {
        // A stop time before the bell's own time (one after midnight): the bell plays to its end.
        timer3_->setInterval(0);
    }
}

// ---------------------------------------------------------------- clock steps

void BellEngine::checkClock()
{
    const QDateTime wall = clock_.now();
    const qint64 mono = clock_.monotonicMs();
    const qint64 offset = wall.toMSecsSinceEpoch() - mono;
    const qint64 slept = clock_.bootMs() - mono;
    if (!offsetKnown_) {
        offsetKnown_ = true;
        offset_ = offset;
        slept_ = slept;
        highWater_ = wall;
        return;
    }
    const qint64 delta = offset - offset_;
    const qint64 sleptNow = slept - slept_;
    slept_ = slept;
    if (qAbs(delta) < clockStepMs) {
        offset_ = offset; // a slow slew is followed, never acted on
        if (wall > highWater_)
            highWater_ = wall;
        return;
    }
    offset_ = offset;
    const QDateTime before = wall.addMSecs(-delta);
    if (before > highWater_)
        highWater_ = before;
    // The wall clock ran on while the machine slept: what it went past was slept through.
    // Without a sleep, the clock was stepped.
    onClockStep(before, wall, delta > 0 && sleptNow >= clockStepMs ? Cause::Sleep : Cause::Step);
    if (wall > highWater_)
        highWater_ = wall;
}

QString BellEngine::missedText(const QDateTime &before, const QDateTime &after, Cause cause,
                               const QString &what)
{
    if (cause == Cause::Sleep) {
        const QString from = before.date() == after.date()
            ? timetext(before.time())
            : before.toString(QStringLiteral("M月d日 ")) + timetext(before.time());
        return QStringLiteral("电脑 %1 至 %2 处于睡眠状态，%3未能播放")
            .arg(from, timetext(after.time()), what);
    }
    return QStringLiteral("系统时间由 %1 变为 %2，%3已跳过")
        .arg(timetext(before.time()), timetext(after.time()), what);
}

void BellEngine::passOver(int position, const QDateTime &before, const QDateTime &after,
                          Cause cause)
{
    DayEntry &e = daytable_[position - 1];
    e.state = Missed;
    ++missedNow_;
    if (position < grid_.rows && runmode_ != 0) {
        grid_.cells[position][1] = {stateText(Missed), Qt::red};
        emit gridCellChanged(position, 1);
    }
    log_.note(missedText(before, after, cause,
                         QStringLiteral("%1 的铃声（%2）").arg(e.playtime, showname(e.target))));
}

void BellEngine::onClockStep(const QDateTime &before, const QDateTime &after, Cause cause)
{
    missedNow_ = 0;
    followStep(before, after, cause);
    if (missedNow_ > 0)
        emit bellsMissed(missedNow_, missedText(before, after, cause,
                                                QStringLiteral("%1 个铃声").arg(missedNow_)));
}

void BellEngine::followStep(const QDateTime &before, const QDateTime &after, Cause cause)
{
    const bool forward = after > before;
    const bool newDay = after.date() != before.date();

    // A change of date is a new day: the date handler runs (once) and loads its bells.
    setDateLabel(datelabeltext(after.date()));

    // The bell whose lead time was running sounds at its own second, or not at all.
    if (requestPending_ && !request_.due.isEmpty()) {
        const int due = secondsOfDay(request_.due);
        const qint64 ms = qint64(due) * 1000 - after.time().msecsSinceStartOfDay();
        const int index = request_.index;
        if (request_.dueDate != after.date() || due < 0 || ms < 0) {
            requestPending_ = false;
            timer4_->setEnabled(false);
            if (!newDay && index >= 1 && index <= daytable_.size() &&
                daytable_.at(index - 1).state == Waiting)
                passOver(index, before, after, cause);
        } else {
            timer4_->setEnabled(false);
            timer4_->setInterval(static_cast<int>(qMax<qint64>(1, ms)));
            timer4_->setEnabled(true);
        }
    }

    // The stop watch looks again at once.
    if (!stoptime_.isEmpty())
        timer3_->setInterval(1);

    if (!forward || !timer2_->isEnabled() || runmode_ == 0)
        return; // nothing was jumped over; the bell wait finds its next bell as before

    // Bells jumped over are passed over, each said in the log. On a new day the table was
    // just loaded with them marked passed.
    const QTime from = newDay ? QTime(0, 0) : before.time();
    for (int i = 1; i <= daytable_.size(); ++i) {
        const DayEntry &e = daytable_.at(i - 1);
        const auto t = parseTimeText(e.playtime);
        if (!t || (!newDay && *t <= from) || *t < from || *t > after.time())
            continue;
        if (requestPending_ && request_.index == i)
            continue;
        if (e.state == Waiting || (newDay && e.state == Passed))
            passOver(i, before, after, cause);
    }
    while (nextbell_.position >= 1 && nextbell_.position <= daytable_.size() &&
           !nextbell_.playtime.isEmpty() && secondsUntil(nextbell_.playtime) < 0)
        stepnext();
    if (nextbell_.playtime.isEmpty())
        return;
    // A bell whose lead time the step landed in still sounds, on its own second.
    const int d = secondsUntil(nextbell_.playtime);
    const int pos = nextbell_.position;
    if (d < settings_.hangfire) {
        if (daytable_.at(pos - 1).state != Disabled)
            requestbell(nextbell_.target, nextbell_.stoptime, pos, nextbell_.volume,
                        nextbell_.zones, nextbell_.playtime);
        stepnext();
        if (!nextbell_.playtime.isEmpty())
            timer2_->setInterval(1200);
    } else {
        timer2_->setInterval(100);
    }
}

void BellEngine::markPlayed(int index)
{
    if (index < 1 || index > daytable_.size())
        return;
    daytable_[index - 1].state = Played;
    if (index < grid_.rows) {
        grid_.cells[index][1] = {QStringLiteral("已播"), Qt::black};
        emit gridCellChanged(index, 1);
    }
}

void BellEngine::gridClicked(int row, int column)
{
    if (row < 1 || row >= grid_.rows || column < 0 || column >= TodayGrid::columns)
        return;
    auto &cell = grid_.cells[row][column];
    if (cell.text == QStringLiteral("禁播")) {
        cell = {QStringLiteral("待播"), Qt::blue};
        if (row <= daytable_.size())
            daytable_[row - 1].state = Waiting;
        emit gridCellChanged(row, column);
    } else if (cell.text == QStringLiteral("待播")) {
        cell = {QStringLiteral("禁播"), Qt::red};
        if (row <= daytable_.size())
            daytable_[row - 1].state = Disabled;
        emit gridCellChanged(row, column);
    }
}

// ---------------------------------------------------------------- run modes

void BellEngine::setmode(int argument)
{
    if (argument == 1) {
        timer2_->setEnabled(false);
        showPausedState();
        filltoday();
    } else {
        timer2_->setEnabled(true);
        timer2_->setInterval(100);
        if (argument >= 2 && argument <= 8) {
            loadtoday(argument - 1);
            lamp_ = Lamp::Yellow;
        } else if (argument == 0) {
            lamp_ = Lamp::Green;
            loadtoday(0);
        }
        trayTip_ = modeTip();
    }
    emit displayChanged();
    emit trayTipChanged();
    emit trayIconChanged();
}

void BellEngine::onrun()
{
    if (runmode_ != 1)
        setmode(0);
}

void BellEngine::pauserun()
{
    setmode(1);
}

void BellEngine::go(int weekday)
{
    if (weekday >= 1 && weekday <= 7)
        setmode(weekday + 1);
}

void BellEngine::pausea()
{
    if (pauseChecked_) {
        setmode(0);
        pauseChecked_ = false;
    } else {
        setmode(1);
    }
}

} // namespace vododa
