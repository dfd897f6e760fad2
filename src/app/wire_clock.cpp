// The clock checked against the time servers: the checks run on a thread of their own at the
// times ClockCheckTimes allows (never in the minute before a bell); what they find goes to the
// status area, the tray tip, a warning balloon and the log, and to the status files.
#include "app/application.h"

#include "app/statusfile.h"
#include "core/clockcheckthread.h"
#include "core/clockjudge.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "engine/bellengine.h"
#include "engine/clockchecktimes.h"
#include "settings/timesync.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"

#include <QDir>

namespace vododa {

namespace {

class ClockParts final : public QObject {
public:
    ClockParts(const BellEngine &engine, const Clock &clock, TimerFactory &timers,
               const QString &programFolder)
        : times(engine, clock, timers)
        , judge(QDir(programFolder).filePath(QStringLiteral("log/clockcheck.json")))
    {
    }

    ClockCheckThread thread;
    ClockCheckTimes times;
    ClockJudge judge;
    QList<TimeServer> servers;
    QString serversProblem; // said once in the log
};

ClockParts *parts(const std::unique_ptr<QObject> &p)
{
    return static_cast<ClockParts *>(p.get());
}

ClockStatus statusOf(const ClockJudge &judge, std::optional<bool> synchronized)
{
    ClockStatus s;
    const ClockReading &last = judge.lastAnswer();
    if (last.answered) {
        s.offsetMs = last.offsetMs;
        s.server = last.server;
        s.checked = last.checked;
    }
    s.synchronized = synchronized;
    return s;
}

} // namespace

void Application::wireClock()
{
    if (!clockOn_)
        return;
    auto owned =
        std::make_unique<ClockParts>(*engine_, clock_, timers_, settings_->programFolder());
    ClockParts *p = owned.get();
    clockParts_ = std::move(owned);

    connect(&p->times, &ClockCheckTimes::checkNow, p, [p] {
        if (!p->thread.ask(p->servers))
            p->times.forget(); // the last check is still running: asked again at the next look
    });
    connect(&p->thread, &ClockCheckThread::answered, p, [this, p](const ClockReading &reading) {
        // The system's own time service is asked after each check, for the warning's text.
        askTimeSynchronized(p, [this, p, reading](std::optional<bool> synchronized) {
            if (p->servers.isEmpty())
                return; // switched off meanwhile
            const ClockJudge::Verdict said = p->judge.judge(reading, synchronized, clock_.now());
            QString details = said.note;
            const QString service = ClockJudge::synchronizedText(synchronized);
            if (!details.isEmpty() && !service.isEmpty())
                details += QLatin1Char('\n') + service;
            window_->showClockNote(said.note, details);
            if (!said.warning.isEmpty()) {
                log_->note(said.warning);
                tray_->warnClock(said.warning);
            }
            if (status_)
                status_->setClock(statusOf(p->judge, synchronized));
        });
    });
    readClockCheck();
}

void Application::readClockCheck()
{
    ClockParts *p = parts(clockParts_);
    if (!p)
        return;
    QString why;
    const QList<TimeServer> servers = settings_->readTimeServers(&why);
    if (!why.isEmpty() && why != p->serversProblem)
        log_->note(QStringLiteral("设置文件中的 timeservers 有误：%1。").arg(why));
    p->serversProblem = why;
    if (servers != p->servers)
        p->times.forget(); // new servers: checked soon
    p->servers = servers;
    p->times.setLongestCheckMs(qint64(servers.size()) * ClockCheck::perServerMs);
    if (servers.isEmpty()) {
        // Not checked any more: nothing is said about the clock.
        window_->showClockNote(QString());
        if (status_)
            status_->setClock(ClockStatus());
    }
    p->times.setEnabled(!servers.isEmpty());
}

ClockJudge *Application::clockJudge()
{
    ClockParts *p = parts(clockParts_);
    return p ? &p->judge : nullptr;
}

} // namespace vododa
