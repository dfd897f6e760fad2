// vododa --check-clock [server[:port] …]: asks the time servers (those of bell.ini when none
// are given) how far this computer's clock is off and prints one line, its first word the
// offset in seconds (standard time minus system time: positive, the clock is slow):
//   192.345 系统时间比标准时间慢 3 分 12 秒（时间服务器 ntp.aliyun.com，往返 0.023 秒）
// then, where the system's time service says, whether it is synchronised. Needs no display,
// runs beside a running copy, asks each server for at most a second.
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace vododa {

class ClockCommand {
public:
    // Within this the clock counts as right.
    static constexpr qint64 rightWithinMs = 2000;

    static bool wanted(const QStringList &args);
    // Exit status: 0 the clock is within 2 s, 1 it is further off, 2 wrong use, 3 no server
    // answered or none is set (the reasons on err).
    static int run(const QStringList &args, const QString &programFolder, QTextStream &out,
                   QTextStream &err);
};

} // namespace vododa
