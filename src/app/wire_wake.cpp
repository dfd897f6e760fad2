// The wake alarm: set anew after each load of today's bells and at the day's end.
#include "app/application.h"

#include "app/wakealarm.h"
#include "engine/bellengine.h"

#include <QTimer>

namespace vododa {

void Application::wireWake()
{
    wake_ = std::make_unique<WakeAlarm>(*settings_, *store_, *log_, clock_, *integration_);
    // From the event loop, once for a burst (a load that ends the day at once is one
    // occasion), and never inside the engine's own handling of the day.
    auto *soon = new QTimer(this);
    soon->setSingleShot(true);
    soon->setInterval(0);
    connect(soon, &QTimer::timeout, this, [this] { wake_->arm(); });
    connect(engine_.get(), &BellEngine::dayLoaded, soon, qOverload<>(&QTimer::start));
    connect(engine_.get(), &BellEngine::dayEnded, soon, qOverload<>(&QTimer::start));
}

void Application::armWakeAlarm()
{
    if (wake_)
        wake_->arm(true);
}

} // namespace vododa
