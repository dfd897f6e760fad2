// The settings dialog, the holidays and the control panel: made on demand, wired to the engine
// and to the other families through Application.
#include "app/application.h"

#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "engine/bellengine.h"
#include "playback/loudnessbook.h"
#include "playback/mastervolume.h"
#include "playback/mediaplayer.h"
#include "playback/serialzones.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"

#include <QDir>
#include <QPointer>

namespace vododa {

namespace {

// The settings family's objects: the control panel while it exists, the settings dialog
// while it is open, and the folder the folder button chose last.
class SettingsParts final : public QObject {
public:
    ~SettingsParts() override
    {
        delete dialog.data();
        delete panel.data();
    }
    QPointer<ControlPanel> panel;
    QPointer<SettingsDialog> dialog;
    bool nextModal = false; // the dialog about to open blocks the other windows
};

SettingsParts &parts(const std::unique_ptr<QObject> &p)
{
    return *static_cast<SettingsParts *>(p.get());
}

} // namespace

void Application::wireSettings()
{
    settingsParts_ = std::make_unique<SettingsParts>();
    connect(tray_.get(), &Tray::settingsRequested, this, &Application::showSettings);
    connect(window_.get(), &MainWindow::controlPanelRequested, this,
            &Application::showControlPanel);
    connect(engine_.get(), &BellEngine::quickBellShown, this, &Application::ensureControlPanel);
}

void Application::ensureControlPanel()
{
    SettingsParts &p = parts(settingsParts_);
    if (p.panel)
        return;
    PanelHooks hooks;
    hooks.requestbell = [this](const QString &target, const QString &stoptime, int index,
                               int volume, const QString &zones) {
        engine_->requestbell(target, stoptime, index, volume, zones);
    };
    hooks.switchzones = [this](const QString &zones) {
        if (zones_)
            zones_->switchzones(zones);
    };
    hooks.isPlaying = [this] { return player_ && player_->playState() == MediaPlayer::Playing; };
    hooks.stopPlayer = [this] {
        if (player_)
            player_->stop();
    };
    // One last folder for the whole program: the panel and the bell point editor share it.
    hooks.choosefolder = [this](QWidget *owner) {
        return choosefolder(owner, settings_->lastfolder);
    };
    if (LoudnessBook *book = loudness_.get())
        hooks.loudness = [this, book](const QString &target) {
            return book->captionFor(target, *settings_);
        };
    auto *panel = new ControlPanel(*settings_, *volume_, std::move(hooks));
    if (LoudnessBook *book = loudness_.get())
        connect(book, &LoudnessBook::measured, panel, &ControlPanel::showLoudness);
    connect(panel, &ControlPanel::planManagerRequested, this, &Application::showPlanManager);
    connect(panel, &ControlPanel::calendarRequested, this, &Application::showCalendar);
    connect(panel, &ControlPanel::settingsRequested, this, [this](int page) {
        // Opened from the panel, the dialog is modal.
        parts(settingsParts_).nextModal = true;
        showSettings(page);
        parts(settingsParts_).nextModal = false;
    });
    // Closed, it is deleted a moment later; from now on the next need makes a new one.
    connect(panel, &QDialog::finished, this, [this, panel] {
        SettingsParts &sp = parts(settingsParts_);
        if (sp.panel == panel)
            sp.panel = nullptr;
    });
    p.panel = panel;
}

void Application::showControlPanel()
{
    ensureControlPanel();
    ControlPanel *panel = parts(settingsParts_).panel;
    panel->show();
    if (panel->isMinimized())
        panel->showNormal();
    panel->raise();
    panel->activateWindow();
}

void Application::showSettings(int page)
{
    SettingsParts &p = parts(settingsParts_);
    if (p.dialog) {
        // Already open: brought forward on the page it shows.
        p.dialog->raise();
        p.dialog->activateWindow();
        return;
    }
    SetupHooks hooks;
    hooks.getcommandname = [this] {
        ensureControlPanel();
        parts(settingsParts_).panel->getcommandname();
    };
    hooks.setvolumecontrol = [this](bool on) {
        // Making the panel starts or stops volume control by "volumecon"; a panel that
        // existed already is switched now.
        ensureControlPanel();
        volume_->setvolumecontrol(on);
    };
    hooks.loadtoday = [this] { engine_->reloadtoday(); };
    auto *dialog = new SettingsDialog(page < 1 || page > 3 ? 1 : page, *settings_, *store_,
                                      *integration_, std::move(hooks));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SettingsDialog::restartRequested, this,
            [this] { askPower(PowerAction::Restart); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        SettingsParts &sp = parts(settingsParts_);
        if (sp.dialog == dialog)
            sp.dialog = nullptr;
    });
    // Quick bells set, or evening out switched: read again, new files measured.
    connect(dialog, &QDialog::accepted, this, &Application::measureKnownBells);
    connect(dialog, &QDialog::accepted, this, &Application::readKeepAwake);
    if (p.nextModal)
        dialog->setWindowModality(Qt::ApplicationModal);
    p.dialog = dialog;
    dialog->show();
}

void Application::closeSettingsWindows()
{
    // The settings dialog closes as its close button closes it. The control panel stays as it
    // is: its relay and always-on-top boxes and the master-volume set-up are the operator's.
    SettingsParts *p = static_cast<SettingsParts *>(settingsParts_.get());
    if (!p)
        return;
    if (p->dialog)
        p->dialog->done(QDialog::Rejected);
    p->dialog = nullptr;
}

} // namespace vododa
