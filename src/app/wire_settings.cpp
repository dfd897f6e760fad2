// The settings dialog, the holidays and the control panel: made on demand, wired to the engine
// and to the other families through Application.
#include "app/application.h"

namespace vododa {

void Application::wireSettings() {}

void Application::ensureControlPanel() {}

void Application::showControlPanel() {}

void Application::showSettings(int page)
{
    Q_UNUSED(page);
}

void Application::closeSettingsWindows() {}

} // namespace vododa
