// vododa-privhelper: run as root by pkexec for the bell program (see privhelper.h for what
// it does). It works on the system's own files only: no argument or variable moves them.
#include "privhelper/privhelper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    using namespace vododa::privhelper;
    ::umask(022);
    // A file size limit set by the caller makes a write fail (and the old file stay), rather
    // than ending the program with its new file half written.
    ::signal(SIGXFSZ, SIG_IGN);
    // Standard input, output and error open, so that no file opened later takes their place
    // and receives what is meant for them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
            return Failed;
    }

    // Nothing of the caller's environment is used but the id pkexec gives.
    Context context;
    context.root = "/";
    context.realUid = ::getuid();
    if (const char *id = std::getenv("PKEXEC_UID"))
        context.pkexecUid = std::string(id, ::strnlen(id, 16));
    ::clearenv();
    context.now = static_cast<std::int64_t>(std::time(nullptr));
    context.accountName = systemAccountName;

    std::vector<std::string> args;
    if (argc > 3) {
        std::fputs("vododa-privhelper: refused: too many arguments\n", stderr);
        return BadArguments;
    }
    for (int i = 1; i < argc; ++i) {
        const std::size_t length = ::strnlen(argv[i], 64);
        if (length == 64) {
            std::fputs("vododa-privhelper: refused: an argument is too long\n", stderr);
            return BadArguments;
        }
        args.emplace_back(argv[i], length);
    }

    const Outcome outcome = run(context, args);
    if (!outcome.message.empty())
        std::fprintf(stderr, "vododa-privhelper: %s\n", outcome.message.c_str());
    return outcome.status;
}
