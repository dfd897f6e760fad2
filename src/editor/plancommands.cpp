/*
 * Runs the plan commands and the --set command from the command line, on the data.dat and bell.ini
 * of a program folder. PlanCommands::wanted checks the first argument against a fixed list.
 * PlanCommands::run answers --help and -h itself and hands every other command to a Runner. The
 * Runner takes command-specific switches out of the arguments and checks how many are left. It
 * then either edits bell.ini's [cs] section for --set, or opens data.dat (read-only for --plans,
 * read-write otherwise) and calls one handler. Each handler returns a Status value; commands that
 * change things print one line that starts with changedWord or unchangedWord.
 */
#include "editor/plancommands.h"

#include "core/csoptions.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/timetext.h"
#include "editor/calendarcommands.h"
#include "core/nametext.h"
#include "editor/qhpfile.h"

#include <QTextStream>

#include <algorithm>

namespace vododa {

namespace {

// Only these first words make wanted() true; --help and -h never reach a Runner because
// PlanCommands::run answers them first.
const QStringList commands = {QStringLiteral("--plans"),       QStringLiteral("--import-plan"),
                              QStringLiteral("--export-plan"), QStringLiteral("--use-plan"),
                              QStringLiteral("--delete-plan"), QStringLiteral("--set"),
                              QStringLiteral("--help"),        QStringLiteral("-h")};

// The first word of the one line a command that may change something prints, for
// configuration tools that report whether a run changed the machine.
const QString changedWord = QStringLiteral("changed ");
const QString unchangedWord = QStringLiteral("unchanged ");

// The stored spelling of a plan name (names match without regard to Latin letter case).
QString storedName(Store &store, const QString &name)
{
    // Callers treat an empty result as "no such plan".
    return Store::storedSpelling(store.plans(), name);
}

// The points in the order the day table reads them: by time of day, ties as given.
QList<BellRow> byTime(QList<BellRow> points)
{
    // A stable sort keeps tied points in their given order: two points both at 8:00:00, given as A
    // then B, stay A, B.
    std::stable_sort(points.begin(), points.end(), [](const BellRow &a, const BellRow &b) {
        return secondsOfDay(a.playtime) < secondsOfDay(b.playtime);
    });
    return points;
}

// Whether two plans' points are the same as far as a plan file carries them (zone masks
// are not carried).
bool samePoints(const QList<BellRow> &stored, const QList<BellRow> &file)
{
    // The size check comes first, so every index below is valid in both sorted lists.
    if (stored.size() != file.size())
        return false;
    const QList<BellRow> a = byTime(stored), b = byTime(file);
    for (qsizetype i = 0; i < a.size(); ++i) {
        const BellRow &x = a.at(i), &y = b.at(i);
        // The zone mask (playqu) is left out of the comparison. Because both lists are sorted
        // first, a file that lists 8:00 before 7:50 still matches a stored 7:50, 8:00.
        if (x.playtime != y.playtime || x.playname != y.playname || x.endtime != y.endtime ||
            x.volu != y.volu || x.xq != y.xq)
            return false;
    }
    return true;
}

// A plan file carries no zone masks: a point that keeps its play time and target keeps the
// mask it had on this machine.
QList<BellRow> keepZoneMasks(QList<BellRow> points, QList<BellRow> old)
{
    // A new point with no old point of the same time and target keeps the playqu it came with from
    // the file.
    for (BellRow &p : points) {
        const auto same = std::find_if(old.begin(), old.end(), [&](const BellRow &o) {
            return o.playtime == p.playtime && o.playname == p.playname;
        });
        if (same != old.end()) {
            p.playqu = same->playqu;
            p.playquNull = same->playquNull;
            // The matched old point is removed, so two new points with the same time and target
            // take the masks of two different old points, in order.
            old.erase(same);
        }
    }
    return points;
}

QString noSuchPlan(const QString &name)
{
    // A name with a control character is not echoed; the general refusal is given instead.
    if (hasControlCharacter(name))
        return controlCharacterRefusal() + QLatin1Char('\n');
    return QStringLiteral("没有名为“%1”的计划！\n").arg(excerpt(name));
}

} // namespace

bool PlanCommands::wanted(const QStringList &args)
{
    // An empty argument list is never a plan command.
    return !args.isEmpty() && commands.contains(args.first());
}

QString PlanCommands::helpText()
{
    // The plan help is followed by the [cs] option list and the calendar help, so --help and
    // wrongUse show all three.
    return QStringLiteral(
               "用法: vododa [命令 [参数…]]\n"
               "不带参数时启动打铃程序（桌面传给 Qt 程序的 -platform、-style、-session "
               "等参数除外）。\n"
               "其余都是命令：一次一个命令，选项可写在命令前后，值可写作 --选项=值；\n"
               "不认识的参数不启动打铃程序，而是输出本说明并返回 2。\n"
               "\n"
               "计划的命令行操作（无需图形界面，可在程序运行时使用）:\n"
               "  --plans                    列出所有计划，每行一个：计划名、制表符、状态（使用中 "
               "或 -）\n"
               "  --import-plan 文件.QHP      导入计划文件中的计划（不启用）\n"
               "  --import-plan 文件.QHP --replace\n"
               "                             "
               "同名计划已有时，用文件中的铃点替换它的全部铃点（保留使用中的"
               "状态\n"
               "                             和相同铃点的分区）；没有时导入\n"
               "  --export-plan 计划名 文件.QHP  把计划导出到计划文件\n"
               "  --use-plan 计划名           启用该计划\n"
               "  --delete-plan 计划名 [--force]  删除该计划；使用中的计划只有加 --force 才删除\n"
               "  --set 选项=值 [选项=值 …]    设置 bell.ini 中 [cs] "
               "的选项（值的检查与设置窗口相同）\n"
               "  --status                   以 JSON "
               "输出状态：当前计划、今天、下一个铃声、今天的铃声数、\n"
               "                             上一个铃声、程序是否在运行\n"
               "  --next-bell                下一个铃声：时间与目标\n"
               "  --check-clock [服务器[:端口] …]\n"
               "                             向时间服务器（默认为 bell.ini 中 [cs] timeservers "
               "的服务器）\n"
               "                             核对系统时间，输出偏差（标准时间减系统时间，秒；"
               "正数为系统时间慢）\n"
               "  --version                  显示版本\n"
               "  --help                     显示本说明\n"
               "\n"
               "操作的是程序文件夹（或 VODODA_HOME）中的 data.dat 与 bell.ini。\n"
               "会修改内容的命令在标准输出打印一行，第一个词为 changed（已修改）或 "
               "unchanged（无需修改）。\n"
               "成功时返回 0；被拒绝时在标准错误输出原因并返回 1；用法错误返回 2；\n"
               "查询（--plans、--calendar、--day、--export-calendar、--next-bell）时数据文件"
               "无法读取（正被其他程序使用或已损坏）返回 3。\n"
               "--status 在一切正常时返回 0；今天有无声的铃声，今天还有铃声而程序没有运行，"
               "或系统时间与标准时间相差超过 30 秒时返回 1。\n"
               "--check-clock 在系统时间与标准时间相差不超过 2 秒时返回 0，超过时返回 1，"
               "没有时间服务器答复时返回 3。\n") +
        csOptionsHelp() + CalendarCommands::helpText();
}

QString PlanCommands::csOptionsHelp()
{
    QString text = QStringLiteral("\n--set 可以设置的选项:\n");
    for (const CsOption &o : csOptions()) {
        // The value column is 0|1 for flags and 服务器… for server lists; any other kind shows its
        // range, e.g. min 1 and max 60 give key=1-60.
        const QString values = o.kind == CsOption::Kind::Flag ? QStringLiteral("0|1")
            : o.kind == CsOption::Kind::Servers               ? QStringLiteral("服务器…")
                                                : QStringLiteral("%1-%2").arg(o.min).arg(o.max);
        // leftJustified pads "key=values" to 17 characters so the meanings line up; longer text is
        // kept whole, not cut.
        text += QStringLiteral("  %1 %2\n")
                    .arg((o.key + QLatin1Char('=') + values).leftJustified(17), o.meaning);
    }
    return text;
}

namespace {

// Unread: a question data.dat could not answer (held by another program, damaged).
enum Status { Done = 0, Refused = 1, WrongUse = 2, Unread = 3 };

// Holds the arguments, settings, store and the two streams for a single command run.
class Runner {
public:
    // store_ is built from settings_.storePath(); this works only because settings_ is declared
    // before store_.
    Runner(const QStringList &args, const QString &folder, QTextStream &out, QTextStream &err)
        : args_(args)
        , settings_(folder)
        , store_(settings_.storePath())
        , out_(out)
        , err_(err)
    {
    }

    int run();

private:
    // Names the command and prints the full help to err.
    int wrongUse()
    {
        err_ << QStringLiteral("vododa: %1 的参数不对。\n").arg(args_.value(0))
             << PlanCommands::helpText();
        return WrongUse;
    }
    int refused(const QString &why)
    {
        err_ << why << '\n';
        return Refused;
    }
    int changed(const QString &what)
    {
        out_ << changedWord << what << '\n';
        return Done;
    }
    int unchanged(const QString &what)
    {
        out_ << unchangedWord << what << '\n';
        return Done;
    }
    QString activePlan()
    {
        return settings_.ini().peek(QStringLiteral("当前计划"), QStringLiteral("name"));
    }
    // Writes the active plan's name; the refusal's reason when it cannot be written.
    QString writeActivePlan(const QString &name)
    {
        // A failed write returns the path and then the ini's own problem text, so the caller can
        // refuse with both at once.
        settings_.ensureDefaultIni();
        if (settings_.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), name))
            return QString();
        return QStringLiteral("无法写入设置文件 %1！\n").arg(settings_.iniPath()) +
            settings_.ini().problem();
    }

    int listPlans();
    int importPlan(const QString &file, bool replace);
    int exportPlan();
    int usePlan();
    int deletePlan(const QString &name, bool force);
    int set(const QStringList &pairs);

    QStringList args_;
    AppSettings settings_;
    Store store_;
    QTextStream &out_;
    QTextStream &err_;
};

int Runner::run()
{
    const QString cmd = args_.value(0);
    // The switches of a command may stand anywhere after it.
    QStringList rest = args_.mid(1);
    // removeAll drops every copy of the switch, so "--replace --replace" counts once and leaves
    // the argument count right.
    const auto takeSwitch = [&rest](const char *name) {
        return rest.removeAll(QLatin1String(name)) > 0;
    };
    bool replace = false, force = false;
    // Only --import-plan takes --replace and only --delete-plan takes --force. With any other
    // command the switch stays in rest and spoils the count: "--use-plan A --force" leaves n == 2
    // and gives wrong use.
    if (cmd == QLatin1String("--import-plan"))
        replace = takeSwitch("--replace");
    else if (cmd == QLatin1String("--delete-plan"))
        force = takeSwitch("--force");

    const qsizetype n = rest.size();
    // --plans takes no arguments, --export-plan takes a name and a file, --set takes one or more
    // pairs, and every other command takes exactly one argument.
    const bool countOk = cmd == QLatin1String("--plans") ? n == 0
        : cmd == QLatin1String("--export-plan")          ? n == 2
        : cmd == QLatin1String("--set")                  ? n >= 1
                                                         : n == 1;
    if (!countOk)
        return wrongUse();
    // --set touches bell.ini only.
    if (cmd == QLatin1String("--set"))
        return set(rest);

    QString storeError;
    const bool reads = cmd == QLatin1String("--plans");
    // Only --plans opens data.dat read-only. If data.dat cannot be opened, that query returns
    // Unread (3), and the commands that change data return Refused (1).
    if (!store_.prepare(&storeError, reads ? Store::Access::ReadOnly : Store::Access::ReadWrite)) {
        // When prepare gives no reason, the store's path is named instead.
        err_ << (storeError.isEmpty() ? QStringLiteral("无法打开数据文件 ") + settings_.storePath()
                                      : storeError)
             << '\n';
        return reads ? Unread : Refused;
    }

    if (cmd == QLatin1String("--plans"))
        return listPlans();
    if (cmd == QLatin1String("--import-plan"))
        return importPlan(rest.at(0), replace);
    // exportPlan and usePlan read args_ directly. This matches rest because neither command has a
    // switch taken out.
    if (cmd == QLatin1String("--export-plan"))
        return exportPlan();
    if (cmd == QLatin1String("--use-plan"))
        return usePlan();
    // With --help and -h answered in PlanCommands::run, --delete-plan is the one listed command
    // still to handle.
    return deletePlan(rest.at(0), force);
}

int Runner::listPlans()
{
    const QString active = activePlan();
    const QStringList plans = store_.plans();
    // lastOutcome describes the plans() read just before it, so the check must come before any
    // other store call.
    if (store_.lastOutcome() != Store::Outcome::Done) {
        err_ << (store_.lastBusy() ? store_.busyMessage()
                                   : QStringLiteral("无法读取数据文件 %1。").arg(settings_.storePath()))
             << '\n';
        return Unread;
    }
    // A bell.ini problem is reported on err, but the listing still goes ahead and returns Done.
    if (!settings_.ini().problem().isEmpty())
        err_ << settings_.ini().problem() << '\n';
    // One plan a line, whatever an earlier program let into a name.
    for (const QString &p : plans)
        out_ << (hasControlCharacter(p) ? excerpt(p, int(p.size())) : p) << '\t'
             << (p == active ? QStringLiteral("使用中") : QStringLiteral("-")) << '\n';
    return Done;
}

int Runner::importPlan(const QString &file, bool replace)
{
    // Without --replace, all the checks and the write are left to QhpFile::importPlan.
    if (!replace) {
        const QhpFile::Imported r = QhpFile::importPlan(store_, file);
        if (!r.ok())
            return refused(r.error);
        return changed(QStringLiteral("已导入计划“%1”，共%2个铃点。").arg(r.name).arg(r.points));
    }

    // With --replace the file is only read here; the store is not touched until the points are
    // compared.
    const QhpRead r = QhpFile::readFile(file);
    if (!r.ok())
        return refused(r.error);
    const QString stored = storedName(store_, r.plan.name);
    // No stored plan matches, so the plan is imported under the file's spelling.
    if (stored.isEmpty()) {
        if (!store_.replacePlan(r.plan.name, r.plan.points))
            return refused(QStringLiteral("写入数据文件失败，计划没有导入！"));
        return changed(QStringLiteral("已导入计划“%1”，共%2个铃点。")
                           .arg(r.plan.name)
                           .arg(r.plan.points.size()));
    }
    // The plan keeps its stored spelling, and with it its place as the active plan.
    const QList<BellRow> old = store_.planPoints(stored);
    // A failed read must not be taken as the plan's points; otherwise the comparison and the
    // counts would use a list that was never read.
    if (store_.lastOutcome() != Store::Outcome::Done)
        return refused(store_.lastBusy()
                           ? store_.busyMessage()
                           : QStringLiteral("无法读取数据文件 ") + settings_.storePath());
    // Equal points, even in another order, write nothing and report unchanged.
    if (samePoints(old, r.plan.points))
        return unchanged(
            QStringLiteral("计划“%1”与文件相同，共%2个铃点。").arg(stored).arg(old.size()));
    // Points that keep their time and target carry their old zone masks into the replacement.
    if (!store_.replacePlan(stored, keepZoneMasks(r.plan.points, old)))
        return refused(QStringLiteral("写入数据文件失败，计划“%1”没有改变！").arg(stored));
    return changed(QStringLiteral("已替换计划“%1”的铃点，原有%2个，现有%3个。")
                       .arg(stored)
                       .arg(old.size())
                       .arg(r.plan.points.size()));
}

int Runner::exportPlan()
{
    // The name is trimmed before lookup, but the error shows the argument as it was given.
    const QString name = storedName(store_, args_.at(1).trimmed());
    if (name.isEmpty()) {
        err_ << noSuchPlan(args_.at(1));
        return Refused;
    }
    const QhpFile::Exported r = QhpFile::exportPlan(store_, name, args_.at(2),
                                                    {settings_.iniPath(), settings_.storePath()});
    if (!r.ok())
        return refused(r.error);
    // Prints the result without a changed or unchanged word.
    out_ << QStringLiteral("已将计划“%1”导出到%2。\n").arg(name, args_.at(2));
    return Done;
}

int Runner::usePlan()
{
    const QString name = storedName(store_, args_.at(1).trimmed());
    if (name.isEmpty()) {
        err_ << noSuchPlan(args_.at(1));
        return Refused;
    }
    // One from an earlier program: bell.ini would not hold it on one line.
    if (hasControlCharacter(name))
        return refused(controlCharacterRefusal());
    // The comparison is exact. If bell.ini holds "plan a" and the stored name is "Plan A", the
    // stored spelling is written and the run reports changed.
    if (activePlan() == name)
        return unchanged(QStringLiteral("计划“%1”已在使用中。").arg(name));
    const QString failure = writeActivePlan(name);
    if (!failure.isEmpty())
        return refused(failure);
    return changed(QStringLiteral("已启用计划“%1”。").arg(name));
}

int Runner::deletePlan(const QString &given, bool force)
{
    const QString name = storedName(store_, given.trimmed());
    if (name.isEmpty()) {
        // An empty lookup may come from a failed read; that case is refused rather than reported
        // as "no such plan".
        if (store_.lastOutcome() != Store::Outcome::Done)
            return refused(store_.lastBusy()
                               ? store_.busyMessage()
                               : QStringLiteral("无法读取数据文件 ") + settings_.storePath());
        // Deleting a plan that is not there leaves the machine as asked, so the result is
        // unchanged, status 0.
        return unchanged(QStringLiteral("没有名为“%1”的计划，无需删除。").arg(excerpt(given)));
    }
    const QString active = activePlan();
    // Names are compared after foldLatin, so "plan a" in bell.ini matches a stored "Plan A"; an
    // empty active name never matches.
    const bool isActive = !active.isEmpty() && Store::foldLatin(active) == Store::foldLatin(name);
    if (isActive && !force)
        return refused(QStringLiteral("计划“%1”正在使用中，没有删除。删除后将不再打铃；确要删除，"
                                      "请加上 --force，并尽快启用其他计划。")
                           .arg(name));
    if (isActive) {
        // As the plan manager does: the active plan is forgotten first, so that no bell of
        // the deleted plan is loaded again.
        const QString failure = writeActivePlan(QString());
        if (!failure.isEmpty())
            return refused(failure);
    }
    // A busy store gets its own message; any other failure gets the generic one.
    if (!store_.deletePlan(name))
        return refused(store_.lastBusy()
                           ? store_.busyMessage()
                           : QStringLiteral("写入数据文件失败，计划“%1”没有删除！").arg(name));
    return changed(isActive ? QStringLiteral("已删除计划“%1”；它原是使用中的计划，现在没有使用中"
                                             "的计划，不会打铃。")
                                  .arg(name)
                            : QStringLiteral("已删除计划“%1”。").arg(name));
}

int Runner::set(const QStringList &pairs)
{
    // Every pair is checked before anything is written.
    QList<std::pair<QString, QString>> values;
    for (const QString &pair : pairs) {
        // indexOf gives -1 when there is no '=' and 0 for "=5"; both are wrong use and print the
        // option list.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            err_ << QStringLiteral("vododa: --set 的参数“%1”应写作 选项=值。\n").arg(pair)
                 << PlanCommands::csOptionsHelp();
            return WrongUse;
        }
        const QString key = pair.left(eq).trimmed();
        const QString value = pair.mid(eq + 1).trimmed();
        // The first bad pair stops the command with status 1 before anything is written.
        const QString refusal = csOptionRefusal(key, value);
        if (!refusal.isEmpty())
            return refused(refusal);
        // Stored in its plain form: hangfire=03 is 3.
        values.append({findCsOption(key)->key, csPlainValue(key, value)});
    }
    // created is true when a default bell.ini had to be made; that alone makes the run count as
    // changed.
    const bool created = settings_.ensureDefaultIni();
    IniFile &ini = settings_.ini();
    QStringList done, same;
    for (const auto &[key, value] : values) {
        const QString shown = key + QLatin1Char('=') + value;
        // (An empty value is written where the key is missing: a missing server list is
        // the default one, an empty one none.)
        if (ini.lookup(QStringLiteral("cs"), key) == value) {
            same << shown;
            continue;
        }
        // Writing stops at the first failure. Earlier writes stay in place and are listed in the
        // refusal.
        if (!ini.writeini(QStringLiteral("cs"), key, value)) {
            QString why = QStringLiteral("无法写入设置文件 %1！").arg(settings_.iniPath());
            if (!ini.problem().isEmpty())
                why += QLatin1Char('\n') + ini.problem();
            if (!done.isEmpty())
                why += QStringLiteral("\n已设置：") + done.join(QLatin1Char(' '));
            return refused(why);
        }
        done << shown;
    }
    // For example, "--set a=1" when a is already 1 and bell.ini existed prints "unchanged 选项已是
    // a=1。".
    if (done.isEmpty() && !created)
        return unchanged(QStringLiteral("选项已是 %1。").arg(same.join(QLatin1Char(' '))));
    QString line = QStringLiteral("已设置 %1").arg(done.join(QLatin1Char(' ')));
    // Nothing was written except the new default file, so the unchanged values are listed as its
    // contents.
    if (done.isEmpty())
        line = QStringLiteral("已写入默认设置文件，选项为 %1").arg(same.join(QLatin1Char(' ')));
    else if (!same.isEmpty())
        line += QStringLiteral("（%1 未变）").arg(same.join(QLatin1Char(' ')));
    return changed(line + QStringLiteral("。"));
}

} // namespace

int PlanCommands::run(const QStringList &args, const QString &programFolder, QTextStream &out,
                      QTextStream &err)
{
    const QString cmd = args.value(0);
    // Help goes to out with status 0, and no settings or store are opened.
    if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
        out << helpText();
        out.flush();
        return 0;
    }
    Runner runner(args, programFolder, out, err);
    const int status = runner.run();
    // Both streams are flushed before the status is returned, so the printed lines are out before
    // the program exits with it.
    out.flush();
    err.flush();
    return status;
}

} // namespace vododa
