// The plan-editing windows: made on demand, wired to the engine and to the other families
// through Application.
#include "app/application.h"

namespace vododa {

void Application::wireEditor() {}

void Application::showPlanManager() {}

void Application::closeEditorWindows() {}

} // namespace vododa
