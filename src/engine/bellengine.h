// The bell engine: today's table, the bell clock (clock, bell wait, lead delay, stop watch)
// and the run modes. It owns no window: the main window mirrors its display state.
#pragma once

#include "core/clock.h"
#include "core/dayrule.h"
#include "core/zoneswitch.h"
#include "engine/bellsahead.h"
#include "engine/dayreader.h"
#include "engine/daytable.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace vododa {

class AppSettings;
class LogBook;
class MediaPlayer;
class Store;

// What happens after the day's last bell when the shutdown option is on.
class EndOfDayHandler {
public:
    virtual ~EndOfDayHandler() = default;
    // Opens the shutdown countdown; true when a countdown is open afterwards.
    virtual bool openShutdownCountdown() = 0;
};

struct PlayRequest {
    QString target;
    QString stoptime;
    int index = 0; // position in the day table, 1000 for a bell that is not an entry
    int volume = 0;
    QString due;   // a timetable bell's play time (empty for a manual play)
    QDate dueDate; // the day it was requested on
};

// Plays a request now (the bell ringer).
class BellSounder {
public:
    virtual ~BellSounder() = default;
    virtual void ringbell(const QString &target, const QString &stoptime, int index, int volume) = 0;
    // A bell was requested and will ring after the lead time: a chance to get the sound output
    // and the file ready, so that it sounds on its second.
    virtual void cue(const QString &target) { Q_UNUSED(target); }
};

enum class Lamp { Green, Yellow, Red };

class BellEngine : public QObject {
    Q_OBJECT
public:
    BellEngine(AppSettings &settings, Store &store, LogBook &log, Clock &clock,
               TimerFactory &timers, QObject *parent = nullptr);
    ~BellEngine() override;

    void setSounder(BellSounder *sounder) { sounder_ = sounder; }
    void setPlayer(MediaPlayer *player) { player_ = player; }
    void setZoneSwitch(ZoneSwitch *zones) { zones_ = zones; }
    void setEndOfDay(EndOfDayHandler *handler) { endOfDay_ = handler; }

    // Start: draws the clock, writes today's date into the date label (which loads the
    // day) and starts the one-second clock.
    void start();

    // Day table. keepDay: a reload of the same day, where a bell disabled, rung or missed
    // today keeps its state (a change of run mode and a new day start afresh).
    void loadtoday(int weekday, bool keepDay = false);
    // A reload after an edit (plan manager, bell point editor, settings dialog). While paused
    // the pause stays wholly in force: the table is reloaded but nothing rings and the
    // display keeps showing the pause.
    void reloadtoday();
    // Another program changed data.dat or bell.ini (which: "数据文件", "设置文件"): today is
    // decided again and its table rebuilt only when it differs from the one loaded, keeping
    // the operator's day (a bell disabled, rung or missed today, the pause, a chosen weekday),
    // said in one log line. True when the table was rebuilt, false when it stays; nothing when
    // the store is held by another program (ask again later).
    std::optional<bool> reloadIfChanged(const QString &which);
    void filltoday();
    QString showname(const QString &target) const;
    void endofday();
    // The date label: runs the change handler when the text differs.
    void setDateLabel(const QString &text);

    // Bell clock.
    // dueTime: the bell's play time; the lead delay then ends exactly on that second (empty
    // for a manual play, which sounds a whole lead time later).
    void requestbell(const QString &target, const QString &stoptime, int index, int volume,
                     const QString &zones, const QString &dueTime = QString());
    void stepnext();
    void clockTick();
    void bellWaitTick();
    void leadDelayTick();
    void stopWatchTick();
    // The stop watch for the bell that just started (empty: none).
    void armStopWatch(const QString &stoptime);
    // A click on a cell of the today grid.
    void gridClicked(int row, int column);
    // The hand cursor shows over the state column.
    static bool isHandColumn(int column) { return column == 1; }

    // Run modes. 0 normal, 1 pause, 2..8 temporary weekday (argument − 1).
    void setmode(int argument);
    // Menu items.
    void onrun();
    void pauserun();
    void go(int weekday); // 1 Sunday … 7 Saturday
    void pausea();

    // Marks a bell played (the ringer calls it).
    void markPlayed(int index);

    // State, for the windows and for tests.
    const QList<DayEntry> &daytable() const { return daytable_; }
    const NextBell &nextbell() const { return nextbell_; }
    // Seconds from now to the next bell of today's table (negative once its second has
    // passed); nullopt when none is left today.
    std::optional<int> secondsToNextBell() const;
    // The bell this program will ring next today, as the operator's day has it: a bell in its
    // lead time, else the first bell still waiting (a disabled one is passed over); none while
    // paused or when none is left today.
    std::optional<ComingBell> nextToRing() const;
    // The active plan as of the last load of the day table.
    const QString &plan() const { return plan_; }
    // The weekday the operator chose for the rest of today (1 Sunday … 7 Saturday); 0: none.
    int chosenWeekday() const { return loadedWeekday_; }
    bool paused() const { return pauseChecked_; }
    int runmode() const { return runmode_; }
    const TodayGrid &grid() const { return grid_; }
    const QString &dateText() const { return dateText_; }
    const QString &clockText() const { return clockText_; }
    const QString &planLabel() const { return planLabel_; }
    const QString &statusText() const { return statusText_; }
    const QString &holidayName() const { return holidayName_; }
    // What the calendar decided for today (a day off, a holiday, a make-up workday, a special
    // day or a normal day), as of the last load of the day table.
    const DayRun &dayRun() const { return dayRun_; }
    // Why today runs as it does, in Chinese, for the day table, the status area and the tray
    // tip: the calendar's reason, or the weekday the operator chose for the rest of today
    // ("2026年10月10日 星期六：调休上班，按星期五的铃声（国庆节）").
    const QString &todayReason() const { return todayReason_; }
    bool holidayVisible() const { return holidayVisible_; }
    Lamp lamp() const { return lamp_; }
    bool runningIcon() const { return runningIcon_; }
    bool pauseChecked() const { return pauseChecked_; }
    const QString &trayTip() const { return trayTip_; }
    const QString &stoptime() const { return stoptime_; }
    const PlayRequest &playrequest() const { return request_; }
    bool requestPending() const { return requestPending_; }
    int hangfire() const;
    BellTimer &clockTimer() { return *timer1_; }
    BellTimer &bellWait() { return *timer2_; }
    BellTimer &stopWatch() { return *timer3_; }
    BellTimer &leadDelay() { return *timer4_; }

    // A step of the wall clock against the monotonic clock smaller than this is not acted on.
    static constexpr qint64 clockStepMs = 1000;

    // The tray tip for a run mode ("青禾vododa  正在运行" …).
    static QString tipForMode(int runmode);
    // The tip for the present run mode; on a holiday in normal mode, the paused tip.
    QString modeTip() const;
    // The clock text with a leading zero (08:05:03).
    static QString clocktext(const QTime &t);

signals:
    void displayChanged();     // labels, lamp, icons, tip
    void gridChanged();        // the whole grid was redrawn
    void gridCellChanged(int row, int column);
    void gridScrolled(int topRow);
    void clockChanged(const QString &clocktext, const QString &changedPositions);
    void trayIconChanged();    // refresh the tray icon from the window icon
    void trayTipChanged();     // the tip follows the run mode
    void logCleared();
    // The date changed (also at start, when today's date is first set).
    void dateChanged();
    // The today grid shows a quick bell's name (the control panel holds those names).
    void quickBellShown();
    // Why today runs as it does changed (a new day, a calendar edit, a weekday chosen).
    void todayReasonChanged(const QString &reason);
    // Today's bells were loaded (a new day, a reload after an edit): what runs on the days
    // after today may have changed too.
    void dayLoaded();
    // No bell of today is left.
    void dayEnded();
    // Bells went by unrung while the computer slept or the clock was stepped over them: how
    // many, and what happened ("电脑 8:05:10 至 9:40:02 处于睡眠状态，2 个铃声未能播放"). Each
    // bell also has its own line in the log.
    void bellsMissed(int count, const QString &message);

private:
    // Today's table as the store and bell.ini give it now, read without changing anything.
    struct Reading {
        QString plan;               // the active plan
        std::optional<DayRun> run;  // none: the store could not be read
        std::optional<DayReader::Day> day;
        bool dayOff = false;
        int weekday = 0;            // the weekday whose bells run
        QList<DayEntry> entries;    // at most maxDayEntries
        int overflow = 0;           // the rows the day had beyond those
    };
    Reading readToday(int weekday, const QDate &today);
    void loadReading(int weekday, const QDate &today, const Reading &reading, bool keepDay);
    // A bell's identity across reloads: its time and its target.
    static QString entryKey(const DayEntry &e) { return e.playtime + QChar(0x1f) + e.target; }
    void setDayRun(const DayRun &run, int chosenWeekday);
    // Compares the wall clock with the monotonic clock; a difference that moved means the
    // wall clock was stepped (or the machine slept), and the bells are put right.
    void checkClock();
    enum class Cause { Step, Sleep };
    void onClockStep(const QDateTime &before, const QDateTime &after, Cause cause);
    // Puts the day right after the wall clock moved from before to after: a new date's bells,
    // the bell in its lead time, the bells jumped over, the next bell.
    void followStep(const QDateTime &before, const QDateTime &after, Cause cause);
    void passOver(int position, const QDateTime &before, const QDateTime &after, Cause cause);
    static QString missedText(const QDateTime &before, const QDateTime &after, Cause cause,
                              const QString &what);
    void onDateChanged();
    void showRunningState();
    void showPausedState();
    // The store was held by another program when the day was to be loaded: today's bells
    // already loaded stay (a new day has none yet), and the clock tries again each second.
    void waitForStore(const QString &curplan, int weekday, const QDate &today);
    void retryLoad();
    void scrollTo(int position);
    int secondsUntil(const QString &timetext) const;

    AppSettings &settings_;
    Store &store_;
    DayReader days_;
    LogBook &log_;
    Clock &clock_;
    BellSounder *sounder_ = nullptr;
    MediaPlayer *player_ = nullptr;
    ZoneSwitch *zones_ = nullptr;
    EndOfDayHandler *endOfDay_ = nullptr;

    std::unique_ptr<BellTimer> timer1_; // clock
    std::unique_ptr<BellTimer> timer2_; // bell wait
    std::unique_ptr<BellTimer> timer3_; // stop watch
    std::unique_ptr<BellTimer> timer4_; // lead delay

    QList<DayEntry> daytable_;
    QDate tableDate_;                // the day the table was loaded for
    QString plan_;                   // the active plan it was loaded with
    int loadedWeekday_ = 0;          // the weekday the operator chose for it (0: none)
    std::optional<int> pendingLoad_; // the load that waits for the store (its weekday)
    NextBell nextbell_;
    int runmode_ = 0;
    TodayGrid grid_;
    PlayRequest request_;
    bool requestPending_ = false;
    QString stoptime_;
    qint64 stopDeadline_ = 0; // the stop time on the monotonic clock
    bool stopAhead_ = false;  // the watch has seen the stop time ahead

    bool offsetKnown_ = false;
    qint64 offset_ = 0;   // wall clock minus monotonic clock at the last check
    qint64 slept_ = 0;    // boot clock minus monotonic clock at the last check
    int missedNow_ = 0;   // bells passed over by the present step or sleep
    QDateTime highWater_; // the latest wall time the bells have been followed to

    QString dateText_;
    QDate labelDate_;          // the date labelDateText_ was made for
    QString labelDateText_;
    mutable QString parsedText_; // the last time text secondsUntil read, and its seconds
    mutable int parsedSeconds_ = -1;
    QString clockText_ = QStringLiteral("  :  :  ");
    QString planLabel_;
    QString statusText_ = QStringLiteral("系统状态：");
    QString holidayName_;
    bool holidayVisible_ = false;
    DayRun dayRun_;
    std::optional<DayRun> aheadRun_; // the next day's run, decided with its rows read ahead
    QString todayReason_;
    QString loggedReason_; // the calendar's reason last written to the log
    Lamp lamp_ = Lamp::Green;
    bool runningIcon_ = true;
    bool pauseChecked_ = false;
    QString trayTip_;
};

} // namespace vododa
