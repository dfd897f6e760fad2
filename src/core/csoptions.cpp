/*
 * Keeps the settable options of the cs section in a static table, and checks and normalizes values
 * for them. findCsOption looks a key up in the table. csOptionRefusal uses it to pick a check by
 * the option's kind, and csPlainValue rewrites a value into its plain form only after
 * csOptionRefusal has accepted it.
 */
#include "core/csoptions.h"

#include "core/settings.h"
#include "core/timeservers.h"

#include <QRegularExpression>

namespace vododa {

namespace {

CsOption flag(const char *key, const char *meaning)
{
    // The 0 to 1 range is stored for a flag, but flag values are checked as the exact texts "0"
    // and "1", not by range.
    return {QLatin1String(key), CsOption::Kind::Flag, 0, 1, QString::fromUtf8(meaning)};
}

CsOption number(const char *key, int min, int max, const char *meaning)
{
    return {QLatin1String(key), CsOption::Kind::Number, min, max, QString::fromUtf8(meaning)};
}

} // namespace

const QList<CsOption> &csOptions()
{
    // Built once on first call, so the reference returned and the pointers findCsOption hands out
    // stay valid for the rest of the program.
    static const QList<CsOption> options = {
        flag("auto", "随桌面自动启动"),
        flag("min", "启动后最小化到托盘"),
        flag("colsej", "计划完毕后关机"),
        flag("zdir", "播放目录时包含子目录"),
        flag("sequence", "乱序播放目录内的音乐"),
        flag("volumecon", "音量控制（1 为启用）"),
        flag("lockvol", "锁定系统主音量"),
        // The locked level in steps of 2000 of the master volume's 0 … 65535.
        number("volume", 0, 32, "锁定的主音量级别"),
        flag("csound", "每次启动时关闭桌面提示音"),
        number("hangfire", 1, 10, "铃声提前准备的秒数"),
        flag("wakeup", "第一个铃声前自动开机"),
        number("wakelead", WakeOption::minLead, WakeOption::maxLead, "自动开机提前的分钟数"),
        flag("keepawake", "有铃声时不让电脑睡眠"),
        {QStringLiteral("timeservers"), CsOption::Kind::Servers, 0, maxTimeServers,
         QStringLiteral("核对系统时间用的时间服务器（空格分隔，可带端口；留空则不核对）")},
    };
    return options;
}

const CsOption *findCsOption(const QString &key)
{
    // Linear search where the first match wins. The table's keys all differ, so at most one can
    // match.
    for (const CsOption &o : csOptions())
        if (o.key.compare(key, Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

QString csFlagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString csOptionRefusal(const QString &key, const QString &value)
{
    const CsOption *o = findCsOption(key);
    if (!o) {
        QStringList keys;
        for (const CsOption &known : csOptions())
            keys << known.key;
        return QStringLiteral("不能设置选项“%1”：可以设置的选项为 %2。")
            .arg(key, keys.join(QStringLiteral("、")));
    }
    if (o->kind == CsOption::Kind::Servers) {
        QString why;
        // A server list is judged only by whether parseTimeServers sets a reason; the parsed list
        // is dropped here.
        parseTimeServers(value, &why);
        if (why.isEmpty())
            return QString();
        return QStringLiteral("选项 %1（%2）的值无效：%3。").arg(o->key, o->meaning, why);
    }
    if (o->kind == CsOption::Kind::Flag) {
        if (value == QLatin1String("0") || value == QLatin1String("1"))
            return QString();
        return QStringLiteral("选项 %1（%2）的值“%3”无效：应为 1（开）或 0（关）。")
            .arg(o->key, o->meaning, value);
    }
    // Digits only, one to nine of them, so toInt cannot overflow, and signs, spaces and decimals
    // are refused. Example for volume: "007" passes as 7, while "-1" and "33" reach the refusal.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    if (whole.match(value).hasMatch()) {
        const int n = value.toInt();
        if (n >= o->min && n <= o->max)
            return QString();
    }
    return QStringLiteral("选项 %1（%2）的值“%3”无效：应为 %4 到 %5 的整数。")
        .arg(o->key, o->meaning, value)
        .arg(o->min)
        .arg(o->max);
}

QString csPlainValue(const QString &key, const QString &value)
{
    const CsOption *o = findCsOption(key);
    // An unknown key or a refused value is handed back unchanged, so the caller's error path sees
    // what was typed.
    if (!o || !csOptionRefusal(key, value).isEmpty())
        return value;
    switch (o->kind) {
    case CsOption::Kind::Flag:
        return value;
    case CsOption::Kind::Number:
        // Drops leading zeros: "05" for hangfire becomes "5".
        return QString::number(value.toInt());
    case CsOption::Kind::Servers:
        return timeServersText(parseTimeServers(value));
    }
    return value;
}

} // namespace vododa
