#include "app/application.h"

#include "app/statusfile.h"
#include "app/wakealarm.h"
#include "core/dialogs.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/awakekeeper.h"
#include "engine/bellengine.h"
#include "playback/bellringer.h"
#include "playback/heardcheck.h"
#include "playback/loudnessbook.h"
#include "playback/mastervolume.h"
#include "playback/mediaplayer.h"
#include "playback/playlists.h"
#include "playback/serialzones.h"
#ifdef Q_OS_WIN
#include "settings/winintegration.h"
#else
#include "settings/linuxintegration.h"
#endif
#include "shell/mainwindow.h"
#include "shell/tray.h"

#include <QTimer>

namespace vododa {

// Connects the bell engine and the bell ringer: the engine's lead delay rings through the
// ringer; the ringer marks entries, arms the stop watch and re-applies a locked volume.
struct Application::Wiring final : BellSounder, RingHost {
    Wiring(BellEngine &e, MasterVolume &v) : engine(e), volume(v) {}
    void ringbell(const QString &target, const QString &stoptime, int index, int vol) override
    {
        if (ringer)
            ringer->ringbell(target, stoptime, index, vol);
    }
    void cue(const QString &target) override
    {
        if (ringer)
            ringer->cue(target);
    }
    int entryCount() const override { return engine.daytable().size(); }
    void markPlayed(int index) override { engine.markPlayed(index); }
    void armStopWatch(const QString &stoptime) override { engine.armStopWatch(stoptime); }
    void applyLockedVolume() override { volume.applylockedvolume(); }

    BellEngine &engine;
    MasterVolume &volume;
    BellRinger *ringer = nullptr;
};

Application::Application(const QString &programFolder, Clock &clock, TimerFactory &timers,
                         MediaPlayer *player, QObject *parent)
    : QObject(parent)
    , clock_(clock)
    , timers_(timers)
    , player_(player)
    , settings_(std::make_unique<AppSettings>(programFolder))
    , log_(std::make_unique<LogBook>(clock))
{
}

Application::~Application()
{
    clockParts_.reset();
    status_.reset();
    editorParts_.reset();
    settingsParts_.reset();
    shellParts_.reset();
    calendarParts_.reset();
    if (player_)
        player_->setLevelling(nullptr); // the player outlives the loudness book
    loudness_.reset();
    awake_.reset(); // the locks are given back
    window_.reset();
    ringer_.reset();
    heard_.reset();
    engine_.reset();
}

void Application::start()
{
    AppSettings &s = *settings_;
    s.exitmode = 1;
    s.ensureDefaultIni();
    noteFilesBeforeStart();

    s.readStartupOptions();
    if (!integration_) {
#ifdef Q_OS_WIN
        integration_ = std::make_unique<WinIntegration>(log_.get());
#else
        // The start entry names this program folder when it is not the one found by default.
        LinuxIntegration::Places places = LinuxIntegration::Places::system();
        places.programFolder = s.programFolder();
        integration_ = std::make_unique<LinuxIntegration>(log_.get(), std::move(places));
#endif
    }
    // Start with the desktop and silent event sounds.
    if (s.readAutoFlag())
        integration_->setautorun();
    if (s.readSilentSoundsFlag())
        integration_->setsilentsounds();
    s.readEditorSteps();

    store_ = std::make_unique<Store>(s.storePath());
    if (!store_->prepare(&storeError_) && storeError_.isEmpty())
        storeError_ = QStringLiteral("无法打开数据文件 %1。\n今天的铃声无法载入，请检查该文件。")
                          .arg(s.storePath());
    if (store_->lastBusy())
        storeError_ += QStringLiteral("\n今天的铃声将在该文件可以读取时自动载入。");

    tray_ = std::make_unique<Tray>();
    engine_ = std::make_unique<BellEngine>(s, *store_, *log_, clock_, timers_);
    engine_->setPlayer(player_);
    window_ = std::make_unique<MainWindow>(*engine_, s, *tray_);
    // Master-volume control starts with the control panel; until then it is off.
    volume_ = std::make_unique<MasterVolume>(s, *log_);
    playlists_ = std::make_unique<PlaylistMaker>(s, *log_, clock_);
    wiring_ = std::make_unique<Wiring>(*engine_, *volume_);
    engine_->setSounder(wiring_.get());
    zones_ = std::make_unique<SerialZoneSwitch>(s, *log_);
    engine_->setZoneSwitch(zones_.get());
    if (player_) {
        ringer_ = std::make_unique<BellRinger>(s, *log_, *player_, *playlists_, *wiring_);
        wiring_->ringer = ringer_.get();
        if (heardOn_) {
            heard_ = std::make_unique<HeardCheck>(*log_, clock_);
            ringer_->setHeardCheck(heard_.get());
        }
    }

    log_->clear();
    s.loadbells();
    s.readHangfire();
    const bool minimised = s.readStartMinimised();
    if (player_) {
        player_->setAutoStart(true);
        player_->setSource(QString());
        player_->setRepeatCount(1);
    }

    // The tray menu, the about box and the shell's windows are wired in wire_shell.cpp.
    window_->setOnClosing([this] {
        volume_->release();
        if (awake_)
            awake_->finish();
        if (player_)
            player_->stop();
    });

    wireLoudness();
    wireShell();
    wireEditor();
    wireSettings();
    wireCalendar();
    wireWake();
    wireAwake();

    if (minimised && Tray::available()) {
        tray_->trayadd(window_->currentIcon());
        tray_->traytip(QStringLiteral("青禾vododa  正在运行") + AppSettings::versiontext());
    } else {
        window_->show();
    }

    // Clock, date label and today's bells.
    engine_->start();
    // The figures for monitoring, kept in log/vododa.prom while the program runs.
    status_ = std::make_unique<StatusFile>(s, *store_, *engine_, clock_, timers_, heard_.get());
    connect(engine_.get(), &BellEngine::dateChanged, status_.get(), &StatusFile::refresh);
    connect(engine_.get(), &BellEngine::bellsMissed, status_.get(), &StatusFile::missed);
    // The clock checked against the time servers, away from the bells.
    wireClock();
    // Changes other programs make to data.dat and bell.ini reach today's bells.
    wireOutside();
    if (minimised && tray_->isShown() && engine_->runmode() == 1 && !engine_->holidayVisible()) {
        // Loading the day set the run mode's tip; the start-up tip with the version stays
        // until the run mode or the date next changes. On a holiday the run mode's tip stays.
        tray_->traytip(QStringLiteral("青禾vododa  正在运行") + AppSettings::versiontext());
    }

    // A settings file that is refused (not a regular file, too big, unreadable) or that a write
    // would change otherwise: the defaults are used, the file is left as it is, and the operator
    // is told; a write refused later goes to the log.
    const QString iniProblem = s.ini().problem();
    if (!iniProblem.isEmpty()) {
        log_->note(iniProblem);
        QTimer::singleShot(0, this, [this, iniProblem] {
            Dialogs::warning(window_.get(), iniProblem, QStringLiteral("青禾vododa"));
        });
    }
    s.ini().setOnRefused([this](const QString &why) { log_->note(why); });

    if (!storeError_.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            Dialogs::warning(window_.get(), storeError_, QStringLiteral("青禾vododa"));
        });
    }
}

void Application::setIntegration(std::unique_ptr<SystemIntegration> integration)
{
    integration_ = std::move(integration);
}

void Application::closeOperatorWindows()
{
    closeSettingsWindows();
    closeShellWindows();
    closeEditorWindows();
}

QString Application::lastZoneMask() const
{
    return zones_ ? zones_->lastMask() : QString();
}

} // namespace vododa
