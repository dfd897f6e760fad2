// The whole program in a test, as an operator runs it: a program folder of its own whose plans
// ring a second of tone (music/bell.wav) at given times every day, and the environment the
// program is started with there (no display, no power-off, a desktop of its own so that other
// tests' copies do not count, and no sleep locks of this machine unless buses are given).
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTime>

namespace vododa::test {

// Writes music/bell.wav, bell.ini naming `active` (and no time servers) and data.dat with each
// plan's bells (every day, volume 80, music/bell.wav); false when any of it could not be written.
bool makeBellFolder(const QString &folder, const QMap<QString, QList<QTime>> &plans,
                    const QString &active);

// The environment for the program on folder; desktop names this test's own desktop.
QProcessEnvironment bellProgramEnvironment(const QString &folder, const QString &desktop,
                                           const QString &systemBus = QString(),
                                           const QString &sessionBus = QString());

// The program started with an environment, its output passed on; ended when this goes (asked
// to end, then killed if it has not within 30 s).
class StartedBellProgram {
public:
    StartedBellProgram(const QString &program, const QProcessEnvironment &env);
    ~StartedBellProgram();
    StartedBellProgram(const StartedBellProgram &) = delete;
    StartedBellProgram &operator=(const StartedBellProgram &) = delete;

    bool started() const { return started_; }
    QProcess::ProcessState state() const { return process_.state(); }

private:
    QProcess process_;
    bool started_ = false;
};

// The whole of a text file (UTF-8); empty when it cannot be read.
QString readText(const QString &path);

// The folder's day file of a date.
QString dayFileOf(const QString &folder, const QDate &date);

} // namespace vododa::test
