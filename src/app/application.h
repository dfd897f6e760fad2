// The process: start-up in order, the objects that live for the whole run, and closing.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace vododa {

class AppSettings;
class BellEngine;
class Clock;
class BellRinger;
class LogBook;
class MainWindow;
class MasterVolume;
class PlaylistMaker;
class MediaPlayer;
class Store;
class TimerFactory;
class Tray;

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
    // The zone mask of the last bell (the relays are not driven yet).
    QString lastZoneMask() const;
    // The message shown when the store could not be opened (empty when it opened).
    const QString &storeError() const { return storeError_; }

    void showAbout();

private:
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
    std::unique_ptr<class RecordingZoneSwitch> zones_;
    QString storeError_;
};

} // namespace vododa
