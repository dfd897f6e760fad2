// vododa-logon-helper: run as root by pkexec for the bell program, it switches the display
// managers' automatic logon of the calling account on or off and does nothing else (see
// privhelper.h).
#include "privhelper/privhelper.h"

int main(int argc, char *argv[])
{
    return vododa::privhelper::helperMain(vododa::privhelper::Power::Logon, argc, argv);
}
