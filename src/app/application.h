// The process: start-up in order, the objects that live for the whole run, and closing.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

namespace vododa {

class AppSettings;
class AwakeKeeper;
class BellEngine;
class ChangeWatch;
class BellTimer;
class CalendarWindow;
class Clock;
class BellRinger;
class LogBook;
class LoudnessBook;
class MainWindow;
class MasterVolume;
class PlaylistMaker;
class MediaPlayer;
class Store;
class HeardCheck;
class StatusFile;
class SystemIntegration;
struct PowerAnswer;
enum class PowerAction;
class TimerFactory;
class Tray;
class WakeAlarm;

class Application : public QObject {
    Q_OBJECT
public:
    // player may be null (no sound, e.g. in window tests).
    Application(const QString &programFolder, Clock &clock, TimerFactory &timers,
                MediaPlayer *player, QObject *parent = nullptr);
    ~Application() override;

    // Runs start-up: settings, store, main window, today's bells. Shows the window unless
    // the settings say to start in the notification area.
    void start();

    AppSettings &settings() { return *settings_; }
    Store &store() { return *store_; }
    LogBook &log() { return *log_; }
    BellEngine &engine() { return *engine_; }
    MainWindow &mainWindow() { return *window_; }
    Tray &tray() { return *tray_; }
    MasterVolume &masterVolume() { return *volume_; }
    // Rings a bell now (null without a player).
    BellRinger *ringer() { return ringer_.get(); }
    // The zone mask of the last bell handed to the relays.
    QString lastZoneMask() const;
    // The message shown when the store could not be opened (empty when it opened).
    const QString &storeError() const { return storeError_; }

    void showAbout();

    // The loudness of the bell files (null without a player).
    LoudnessBook *loudness() { return loudness_.get(); }
    // Puts every file the bells name (quick bells, every plan's points) in line to be
    // measured, unless measured already; reads the option of evening out again.
    void measureKnownBells();

    // Whether start() listens at the output to every bell (the program does; tests choose).
    void setHeardCheck(bool on) { heardOn_ = on; }
    // The check (null when off or without a player).
    HeardCheck *heardCheck() { return heard_.get(); }
    // Whether start() keeps the PC awake while bells are due (the program does, when the option
    // is on; tests choose, as the locks belong to the machine they run on).
    void setKeepAwake(bool on) { awakeOn_ = on; }
    // Whether start() checks the clock against the time servers of bell.ini (the program does;
    // tests choose, as the servers are out on the network).
    void setClockCheck(bool on) { clockOn_ = on; }
    // Reads the time servers again (after bell.ini changed); an empty list stops the checks.
    void readClockCheck();
    // What the clock checks found (null when off); wire_clock.cpp.
    class ClockJudge *clockJudge();
    // The status file for monitoring (log/vododa.prom), written from start() on.
    StatusFile *statusFile() { return status_.get(); }

    // The desktop integration (autostart, event sounds, logon, power). A test may set its own
    // before start(); otherwise start() makes the Linux backends.
    void setIntegration(std::unique_ptr<SystemIntegration> integration);
    SystemIntegration &integration() { return *integration_; }

    // The operator's windows. Each family is made and wired in its own file of src/app/:
    // wire_editor.cpp (plan manager, bell point editor), wire_settings.cpp (settings dialog,
    // holidays, control panel), wire_shell.cpp (log window, shutdown countdown, tray menu).
    // The families never see one another; they meet here.
    void showPlanManager();
    void closeEditorWindows();
    // The control panel is made, hidden, the first time something needs it; making it starts
    // master-volume control.
    void ensureControlPanel();
    void showControlPanel();
    void showSettings(int page); // 1 quick bells, 2 options, 3 holidays
    // Closes the settings dialog; the control panel is left as it is.
    void closeSettingsWindows();
    void showLog();
    // The calendar window (wire_calendar.cpp); null while it is not open.
    void showCalendar();
    CalendarWindow *calendarWindow();
    void closeShellWindows();
    // Asks the system to switch off or restart (wire_shell.cpp). Accepted, the program closes
    // as it does when quit; refused, it runs on with its bells, the reason in the log and on
    // the tray, and quitting asks again. One request at a time.
    void askPower(PowerAction action);
    // Before the main window comes back from the notification area: the settings dialog, the
    // log window, the about box, the bell point editor and the plan manager close; an open
    // control panel stays open with its boxes as they are.
    void closeOperatorWindows();

    // Sets the wake alarm before the next day with bells (when the wake option is on), sure
    // to ask the system; called just before a power-off is asked for.
    void armWakeAlarm();
    // Reads the option of keeping the PC awake again (after the settings were saved).
    void readKeepAwake();
    // What keeps the PC awake while bells are due (null where the desktop has no locks).
    AwakeKeeper *awakeKeeper() { return awake_.get(); }

private:
    void wireEditor();
    void wireSettings();
    void wireShell();
    void wireCalendar();
    void powerAnswered(PowerAction action, const PowerAnswer &answer);
    void wireWake();
    void wireLoudness(); // wire_loudness.cpp
    void wireAwake();    // wire_awake.cpp
    void wireClock();    // wire_clock.cpp
    void wireOutside();
    // Takes note of data.dat and bell.ini before anything at start reads them, so that a change
    // made while the program starts is not missed.
    void noteFilesBeforeStart();  // wire_outside.cpp
    // bell.ini was changed by another program: its options are taken as the settings dialog
    // takes them; false (nothing taken, one log line) when a changed option is one the dialog
    // would refuse.
    bool takeOutsideSettings();

    Clock &clock_;
    TimerFactory &timers_;
    MediaPlayer *player_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<LogBook> log_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<BellEngine> engine_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MasterVolume> volume_;
    std::unique_ptr<PlaylistMaker> playlists_;
    struct Wiring;
    std::unique_ptr<Wiring> wiring_;
    std::unique_ptr<BellRinger> ringer_;
    bool heardOn_ = false;
    bool awakeOn_ = false;
    bool clockOn_ = false;
    std::unique_ptr<HeardCheck> heard_;
    std::unique_ptr<StatusFile> status_;
    std::unique_ptr<class SerialZoneSwitch> zones_;
    std::unique_ptr<SystemIntegration> integration_;
    bool powerPending_ = false;
    std::unique_ptr<WakeAlarm> wake_;
    std::unique_ptr<LoudnessBook> loudness_;
    std::unique_ptr<AwakeKeeper> awake_;
    std::unique_ptr<BellTimer> outsideWatch_;
    std::shared_ptr<ChangeWatch> changeWatch_; // the files as they were before start read them
    QHash<QString, QString> csTaken_; // the [cs] options as last taken from bell.ini
    // The window families' own objects (see the wire_*.cpp files); children of nothing,
    // destroyed before the engine.
    std::unique_ptr<QObject> editorParts_;
    std::unique_ptr<QObject> settingsParts_;
    std::unique_ptr<QObject> shellParts_;
    std::unique_ptr<QObject> calendarParts_;
    std::unique_ptr<QObject> clockParts_;
    QString storeError_;
};

} // namespace vododa
