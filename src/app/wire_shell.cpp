// The shell's own windows (log window, shutdown countdown) and the tray menu's commands.
#include "app/application.h"

namespace vododa {

void Application::wireShell() {}

void Application::showLog() {}

void Application::closeShellWindows() {}

} // namespace vododa
