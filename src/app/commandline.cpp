#include "app/commandline.h"

#include <QHash>

namespace vododa {

namespace {

// The commands: each runs alone, with the words that follow it.
const QStringList commands = {
    QStringLiteral("--plans"),       QStringLiteral("--import-plan"),
    QStringLiteral("--export-plan"), QStringLiteral("--use-plan"),
    QStringLiteral("--delete-plan"), QStringLiteral("--set"),
    QStringLiteral("--help"),        QStringLiteral("-h"),
    QStringLiteral("--calendar"),    QStringLiteral("--import-calendar"),
    QStringLiteral("--export-calendar"), QStringLiteral("--add-day"),
    QStringLiteral("--remove-day"),  QStringLiteral("--day"),
    QStringLiteral("--next-bell"),   QStringLiteral("--status"),
    QStringLiteral("--check-clock"), QStringLiteral("--version")};

// The options of the commands, and how many values each takes.
const QHash<QString, int> options = {{QStringLiteral("--replace"), 0},
                                     {QStringLiteral("--force"), 0},
                                     {QStringLiteral("--workday-runs"), 1},
                                     {QStringLiteral("--weekday"), 1}};

// Qt's own arguments that a desktop or a session manager may pass to a program it starts,
// and how many values each takes.
const QHash<QString, int> desktopArguments = {
    {QStringLiteral("-platform"), 1},     {QStringLiteral("-platformpluginpath"), 1},
    {QStringLiteral("-platformtheme"), 1}, {QStringLiteral("-plugin"), 1},
    {QStringLiteral("-style"), 1},        {QStringLiteral("-stylesheet"), 1},
    {QStringLiteral("-display"), 1},      {QStringLiteral("-session"), 1},
    {QStringLiteral("-name"), 1},         {QStringLiteral("-qwindowgeometry"), 1},
    {QStringLiteral("-qwindowtitle"), 1}, {QStringLiteral("-reverse"), 0}};

CommandLine wrong(const QString &why)
{
    CommandLine c;
    c.kind = CommandLine::Kind::Wrong;
    c.error = why;
    return c;
}

// Only a desktop's arguments, each with its values.
bool onlyDesktopArguments(const QStringList &raw)
{
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto known = desktopArguments.constFind(raw.at(i));
        if (known == desktopArguments.cend() || i + *known >= raw.size())
            return false;
        i += *known;
    }
    return true;
}

} // namespace

CommandLine CommandLine::read(const QStringList &raw)
{
    if (raw.isEmpty() || onlyDesktopArguments(raw)) {
        CommandLine c;
        c.args = raw;
        return c;
    }
    // "--word=value" is "--word value" for a command or an option.
    QStringList words;
    for (const QString &w : raw) {
        const qsizetype eq = w.indexOf(QLatin1Char('='));
        if (w.startsWith(QLatin1String("--")) && eq > 2 &&
            (commands.contains(w.left(eq)) || options.contains(w.left(eq)))) {
            words << w.left(eq) << w.mid(eq + 1);
        } else {
            words << w;
        }
    }
    QString command;
    QStringList own, trailing;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words.at(i);
        if (commands.contains(w)) {
            if (!command.isEmpty())
                return wrong(QStringLiteral("一次只能给一个命令：%1 与 %2。").arg(command, w));
            command = w;
            continue;
        }
        const auto option = options.constFind(w);
        if (option != options.cend()) {
            if (i + *option >= words.size())
                return wrong(QStringLiteral("选项 %1 缺少它的值。").arg(w));
            trailing << words.mid(i, *option + 1);
            i += *option;
            continue;
        }
        // A word that looks like an option and is none: a typo, or another program's option.
        // (A date, a file or a plan's name does not start with a dash.)
        if (w.startsWith(QLatin1Char('-')))
            return wrong(QStringLiteral("不认识的选项“%1”。").arg(w));
        own << w;
    }
    if (command.isEmpty())
        return wrong(own.isEmpty() ? QStringLiteral("没有给出命令。")
                                   : QStringLiteral("不认识的参数“%1”。").arg(own.first()));
    CommandLine c;
    c.kind = command == QLatin1String("--version") ? Kind::Version : Kind::Command;
    if (c.kind == Kind::Version && !(own.isEmpty() && trailing.isEmpty()))
        return wrong(QStringLiteral("--version 不带参数。"));
    c.args = QStringList{command} + own + trailing;
    return c;
}

QString CommandLine::versionText()
{
    return QStringLiteral("vododa %1.%2.%3")
        .arg(VODODA_VERSION_MAJOR)
        .arg(VODODA_VERSION_MINOR)
        .arg(VODODA_VERSION_PATCH);
}

} // namespace vododa
