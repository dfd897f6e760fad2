#include "editor/plancommands.h"

#include "core/settings.h"
#include "core/store.h"
#include "editor/calendarcommands.h"
#include "editor/plannames.h"
#include "editor/qhpfile.h"

#include <QTextStream>

namespace vododa {

namespace {

const QStringList commands = {QStringLiteral("--plans"),       QStringLiteral("--import-plan"),
                              QStringLiteral("--export-plan"), QStringLiteral("--use-plan"),
                              QStringLiteral("--help"),        QStringLiteral("-h")};

// Folds the Latin letters A-Z only, as the store compares names.
QString foldLatin(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return r;
}

// The stored spelling of a plan name (names match without regard to Latin letter case).
QString storedName(Store &store, const QString &name)
{
    const QStringList plans = store.plans();
    if (plans.contains(name))
        return name;
    for (const QString &p : plans)
        if (foldLatin(p) == foldLatin(name))
            return p;
    return QString();
}

QString noSuchPlan(const QString &name)
{
    if (hasControlCharacter(name))
        return controlCharacterRefusal() + QLatin1Char('\n');
    return QStringLiteral("没有名为“%1”的计划！\n").arg(excerpt(name));
}

} // namespace

bool PlanCommands::wanted(const QStringList &args)
{
    return !args.isEmpty() && commands.contains(args.first());
}

QString PlanCommands::helpText()
{
    return QStringLiteral(
        "用法: vododa [选项]\n"
        "不带选项时启动打铃程序。\n"
        "\n"
        "计划的命令行操作（无需图形界面，可在程序运行时使用）:\n"
        "  --plans                    列出所有计划，每行一个：计划名、制表符、状态（使用中 或 -）\n"
        "  --import-plan 文件.QHP      导入计划文件中的计划（不启用）\n"
        "  --export-plan 计划名 文件.QHP  把计划导出到计划文件\n"
        "  --use-plan 计划名           启用该计划\n"
        "  --help                     显示本说明\n"
        "\n"
        "操作的是程序文件夹（或 VODODA_HOME）中的 data.dat 与 bell.ini。\n"
        "成功时返回 0；被拒绝时在标准错误输出原因并返回 1；用法错误返回 2。\n")
        + CalendarCommands::helpText();
}

int PlanCommands::run(const QStringList &args, const QString &programFolder, QTextStream &out,
                      QTextStream &err)
{
    const QString cmd = args.value(0);
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
        out << helpText();
        out.flush();
        return 0;
    }
    const int wantedArgs = cmd == QLatin1String("--export-plan") ? 2
        : cmd == QLatin1String("--plans")                        ? 0
                                                                 : 1;
    if (args.size() != wantedArgs + 1) {
        err << QStringLiteral("vododa: %1 的参数不对。\n").arg(cmd) << helpText();
        err.flush();
        return 2;
    }

    AppSettings settings(programFolder);
    Store store(settings.storePath());
    QString storeError;
    if (!store.prepare(&storeError,
                       cmd == QLatin1String("--plans") ? Store::Access::ReadOnly
                                                       : Store::Access::ReadWrite)) {
        err << (storeError.isEmpty() ? QStringLiteral("无法打开数据文件 ") + settings.storePath()
                                     : storeError)
            << '\n';
        err.flush();
        return 1;
    }

    int status = 0;
    if (cmd == QLatin1String("--plans")) {
        const QString active =
            settings.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
        if (!settings.ini().problem().isEmpty())
            err << settings.ini().problem() << '\n';
        // One plan a line, whatever an earlier program let into a name.
        for (const QString &p : store.plans())
            out << (hasControlCharacter(p) ? excerpt(p, int(p.size())) : p) << '\t'
                << (p == active ? QStringLiteral("使用中") : QStringLiteral("-")) << '\n';
    } else if (cmd == QLatin1String("--import-plan")) {
        const QhpFile::Imported r = QhpFile::importPlan(store, args.at(1));
        if (r.ok()) {
            out << QStringLiteral("已导入计划“%1”，共%2个铃点。\n").arg(r.name).arg(r.points);
        } else {
            err << r.error << '\n';
            status = 1;
        }
    } else if (cmd == QLatin1String("--export-plan")) {
        const QString name = storedName(store, args.at(1).trimmed());
        if (name.isEmpty()) {
            err << noSuchPlan(args.at(1));
            status = 1;
        } else if (const QhpFile::Exported r = QhpFile::exportPlan(
                       store, name, args.at(2), {settings.iniPath(), settings.storePath()});
                   !r.ok()) {
            err << r.error << '\n';
            status = 1;
        } else {
            out << QStringLiteral("已将计划“%1”导出到%2。\n").arg(name, args.at(2));
        }
    } else if (cmd == QLatin1String("--use-plan")) {
        const QString name = storedName(store, args.at(1).trimmed());
        if (name.isEmpty()) {
            err << noSuchPlan(args.at(1));
            status = 1;
        } else if (hasControlCharacter(name)) {
            // One from an earlier program: bell.ini would not hold it on one line.
            err << controlCharacterRefusal() << '\n';
            status = 1;
        } else {
            settings.ensureDefaultIni();
            if (!settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"),
                                         name)) {
                err << QStringLiteral("无法写入设置文件 %1！\n").arg(settings.iniPath())
                    << settings.ini().problem() << '\n';
                status = 1;
            } else {
                out << QStringLiteral("已启用计划“%1”。\n").arg(name);
            }
        }
    }
    out.flush();
    err.flush();
    return status;
}

} // namespace vododa
