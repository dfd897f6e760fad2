// The calendar window: made on demand from the tray menu or the control panel; an edit of
// the calendar reloads today's bells at once.
#include "app/application.h"

#include "core/clock.h"
#include "core/settings.h"
#include "engine/bellengine.h"
#include "settings/calendarwindow.h"
#include "shell/tray.h"

#include <QPointer>

namespace vododa {

namespace {

class CalendarParts final : public QObject {
public:
    ~CalendarParts() override { delete window.data(); }
    QPointer<CalendarWindow> window;
};

CalendarParts *calendarParts(const std::unique_ptr<QObject> &p)
{
    return static_cast<CalendarParts *>(p.get());
}

} // namespace

void Application::wireCalendar()
{
    calendarParts_ = std::make_unique<CalendarParts>();
    connect(tray_.get(), &Tray::calendarRequested, this, &Application::showCalendar);
}

void Application::showCalendar()
{
    CalendarParts *parts = calendarParts(calendarParts_);
    if (!parts)
        return;
    if (!parts->window) {
        auto *window = new CalendarWindow(
            *store_,
            [this] {
                return settings_->ini().readini(QStringLiteral("当前计划"), QStringLiteral("name"));
            },
            clock_.now().date());
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &CalendarWindow::calendarChanged, this, [this] {
            // Today may run otherwise now. A weekday the operator chose for the rest of today
            // holds over the calendar: that day stays as it is.
            if (engine_->runmode() != 2)
                engine_->reloadtoday();
        });
        parts->window = window;
    }
    CalendarWindow *w = parts->window;
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

CalendarWindow *Application::calendarWindow()
{
    CalendarParts *parts = calendarParts(calendarParts_);
    return parts ? parts->window.data() : nullptr;
}

} // namespace vododa
