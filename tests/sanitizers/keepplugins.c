/* Loaded in front of the test programs under the leak checker only. The player and the desktop
 * libraries unload their plugins at the end, and a leak inside a library that is no longer
 * loaded cannot be named. Keeping every plugin loaded lets each report name its library, so
 * that the suppressions can say which library a leak belongs to. */
#include <dlfcn.h>

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
