// vododa-wake-helper: run as root by pkexec for the bell program, it sets or clears the
// real-time clock's wake alarm and does nothing else (see privhelper.h).
#include "privhelper/privhelper.h"

int main(int argc, char *argv[])
{
    return vododa::privhelper::helperMain(vododa::privhelper::Power::Wake, argc, argv);
}
