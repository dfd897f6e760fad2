// Changes made by other programs while this one runs (a fleet push, the command line over
// SSH): data.dat and bell.ini are looked at once a second, and today's bells are decided
// again when either changed; the table is rebuilt only when it differs.
#include "app/application.h"

#include "core/changewatch.h"
#include "core/clock.h"
#include "core/csoptions.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "engine/bellengine.h"

namespace vododa {

namespace {

QHash<QString, QString> csValues(AppSettings &settings)
{
    QHash<QString, QString> values;
    for (const CsOption &o : csOptions())
        values.insert(o.key, settings.ini().peek(QStringLiteral("cs"), o.key));
    return values;
}

} // namespace

void Application::noteFilesBeforeStart()
{
    changeWatch_ = std::make_shared<ChangeWatch>(settings_->storePath(), settings_->iniPath());
    changeWatch_->look();
    csTaken_ = csValues(*settings_);
}

void Application::wireOutside()
{
    // What start-up itself wrote (a new data.dat, a default bell.ini) is looked at once more
    // at the first tick and, being what today's table was read from, changes nothing.
    if (!changeWatch_)
        noteFilesBeforeStart();
    auto watch = changeWatch_;
    outsideWatch_ = timers_.createTimer(this);
    // A change is kept until today's bells could be read with it (the store may be held).
    auto storePending = std::make_shared<bool>(false);
    auto iniPending = std::make_shared<bool>(false);
    connect(outsideWatch_.get(), &BellTimer::tick, this, [=, this] {
        const ChangeWatch::Changes c = watch->look();
        if (c.ini && takeOutsideSettings())
            *iniPending = true;
        *storePending = *storePending || c.store;
        if (!*storePending && !*iniPending)
            return;
        const auto done = engine_->reloadIfChanged(
            *iniPending ? QStringLiteral("设置文件") : QStringLiteral("数据文件"));
        if (done) {
            *storePending = false;
            *iniPending = false;
        }
    });
    outsideWatch_->setInterval(1000);
    outsideWatch_->setEnabled(true);
}

bool Application::takeOutsideSettings()
{
    const QHash<QString, QString> now = csValues(*settings_);
    for (const CsOption &o : csOptions()) {
        const QString value = now.value(o.key);
        if (value == csTaken_.value(o.key) || value.isEmpty())
            continue;
        const QString why = csOptionRefusal(o.key, value);
        if (!why.isEmpty()) {
            // Said once for these values; the options stay as they were.
            log_->note(QStringLiteral("设置文件已被其他程序修改，但 %1=%2 不能采用：%3。设置未更改。")
                           .arg(o.key, value, why));
            csTaken_ = now;
            return false;
        }
    }
    csTaken_ = now;
    settings_->readHangfire();
    settings_->readStartupOptions();
    settings_->loadbells();
    readKeepAwake();
    readClockCheck();
    measureKnownBells();
    return true;
}

} // namespace vododa
