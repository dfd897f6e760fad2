// Keeping the PC awake while bells are due: the engine's table decides, the desktop's locks
// hold, the log says once why they could not be had, and log/awake.state tells --status.
#include "app/application.h"

#include "app/status.h"
#include "app/wakealarm.h"
#include "core/awakeholder.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/systemintegration.h"
#include "engine/awakekeeper.h"
#include "engine/bellengine.h"
#include "playback/mediaplayer.h"

namespace vododa {

void Application::wireAwake()
{
    AwakeHolder *holder = awakeOn_ ? integration_->awake() : nullptr;
    if (!holder)
        return;
    const QString stateFile = Status::awakeStatePath(settings_->programFolder());
    connect(holder, &AwakeHolder::problem, this, [this](const QString &text) { log_->note(text); });
    connect(holder, &AwakeHolder::stateChanged, this, [stateFile](const QString &state) {
        Status::writeFile(stateFile, state.toUtf8() + '\n');
    });
    Status::writeFile(stateFile, holder->state().toUtf8() + '\n');
    MediaPlayer *player = player_;
    awake_ = std::make_unique<AwakeKeeper>(*engine_, *holder, [player] {
        return player && player->playState() == MediaPlayer::Playing;
    });
    awake_->setEnabled(settings_->readKeepAwake());

    // Put to sleep anyway while bells are due: the day file says so before it sleeps, and the
    // wake alarm is set for the next bell first. After the sleep the usual alarm comes back.
    connect(holder, &AwakeHolder::aboutToSleep, this, [this, holder] {
        if (!awake_->reason().isEmpty()) {
            log_->note(QStringLiteral("电脑即将睡眠，之后的铃声将不会播放"));
            if (wake_)
                wake_->armForSleep();
        }
        holder->sleepReady();
    });
    connect(holder, &AwakeHolder::resumed, this, [this] {
        if (wake_)
            wake_->arm();
    });
}

void Application::readKeepAwake()
{
    if (awake_)
        awake_->setEnabled(settings_->readKeepAwake());
}

} // namespace vododa
