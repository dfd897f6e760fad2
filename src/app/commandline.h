// What the program was started to do. With no argument at all, or only the arguments a
// desktop hands a Qt program (-platform, -style, -session, …), it starts the bell program;
// anything else is a command run from a terminal or a script, never the bell program:
//  - the command word may stand anywhere, its options before or after it, and an option's
//    value may be joined to it ("--workday-runs=6", "--set=hangfire=5");
//  - an unknown word, an option without its value, or no command or two of them is wrong
//    use: exit status 2 and nothing written.
#pragma once

#include <QString>
#include <QStringList>

namespace vododa {

struct CommandLine {
    enum class Kind {
        Program, // start the bell program (args: the desktop's arguments for Qt)
        Command, // args: the command word, its own words, then its options
        Version, // print the version
        Wrong,   // error says why (Chinese)
    };
    Kind kind = Kind::Program;
    QStringList args;
    QString error;

    static CommandLine read(const QStringList &raw);
    // The version line of --version ("vododa 3.7.0").
    static QString versionText();
};

} // namespace vododa
