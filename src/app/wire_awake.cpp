// Keeping the PC awake while bells are due: the engine's table decides, the desktop's locks
// hold, the log says once why they could not be had, and log/awake.state tells --status.
#include "app/application.h"

#include "app/status.h"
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
}

void Application::readKeepAwake()
{
    if (awake_)
        awake_->setEnabled(settings_->readKeepAwake());
}

} // namespace vododa
