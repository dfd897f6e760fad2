/*
 * Runs the clock check as a command. It takes its servers from the words after the command, or
 * else from the program folder's settings, runs one ClockCheck to its end in a local event loop,
 * then prints the offset line to out and every problem to err. The outcome picks one of the Status
 * values as the exit status.
 */
#include "app/clockcommand.h"

#include "core/clockcheck.h"
#include "core/clockjudge.h"
#include "core/offsettext.h"
#include "core/settings.h"
#include "settings/timesync.h"

#include <QEventLoop>
#include <QTextStream>

namespace vododa {

namespace {

// These numbers are the process exit statuses.
enum Status { Right = 0, Off = 1, WrongUse = 2, Unchecked = 3 };

// Milliseconds as seconds with three decimals: 192345 gives "192.345", -1500 gives "-1.500".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

} // namespace

bool ClockCommand::wanted(const QStringList &args)
{
    return !args.isEmpty() && args.first() == QLatin1String("--check-clock");
}

int ClockCommand::run(const QStringList &args, const QString &programFolder, QTextStream &out,
                      QTextStream &err)
{
    // Both streams are flushed before any return, so no output stays buffered.
    const auto done = [&](int status) {
        out.flush();
        err.flush();
        return status;
    };
    QList<TimeServer> servers;
    QString why;
    if (args.size() > 1) {
        // Words given after the command are joined with blanks and parsed as one server list; any
        // parse problem is wrong use.
        servers = parseTimeServers(args.mid(1).join(QLatin1Char(' ')), &why);
        if (!why.isEmpty()) {
            err << QStringLiteral("vododa: --check-clock 的参数不对：%1。\n").arg(why);
            return done(WrongUse);
        }
    } else {
        AppSettings settings(programFolder);
        servers = settings.readTimeServers(&why);
        // A faulty entry is reported, but the servers that did parse are still asked.
        if (!why.isEmpty())
            err << QStringLiteral("设置文件 %1 中的 timeservers 有误：%2。\n")
                       .arg(settings.iniPath(), why);
        if (servers.isEmpty()) {
            err << QStringLiteral("没有设置时间服务器（bell.ini 的 [cs] 中 timeservers 为空），"
                                  "不核对系统时间。\n");
            return done(Unchecked);
        }
    }

    ClockReading reading;
    ClockCheck check(servers);
    QEventLoop loop;
    QObject::connect(&check, &ClockCheck::finished, &loop, [&](const ClockReading &r) {
        reading = r;
        loop.quit();
    });
    check.start();
    // Blocks until finished fires; the lambda keeps its reading.
    loop.exec();

    for (const QString &problem : reading.problems)
        err << problem << '\n';
    if (!reading.answered) {
        err << QStringLiteral("没有时间服务器答复，无法核对系统时间。\n");
        return done(Unchecked);
    }
    out << seconds(reading.offsetMs) << ' ' << clockOffsetText(reading.offsetMs)
        << QStringLiteral("（时间服务器 %1，往返 %2 秒）")
               .arg(reading.server, seconds(reading.roundTripMs))
        << '\n';
    const QString synchronized = ClockJudge::synchronizedText(timeSynchronizedNow());
    // The synchronisation note is printed only when the clock is off and the system gives a text.
    if (!synchronized.isEmpty() && qAbs(reading.offsetMs) > rightWithinMs)
        out << synchronized << '\n';
    // An offset of exactly 2000 ms is Right; 2001 ms is Off.
    return done(qAbs(reading.offsetMs) <= rightWithinMs ? Right : Off);
}

} // namespace vododa
