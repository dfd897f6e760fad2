/*
 * Classifies a bell target as playable, folder, program or missing, and derives its stored key and
 * the description shown for it. describetarget drives the chain: targetkey turns quick-bell names
 * into "bellN" keys and normalises program switches. A quick-bell key is then swapped for that
 * bell's own target. targetkind makes the text absolute and cuts off switches through
 * splitswitches, which asks headisprogram and isprogramfile whether the text before a switch names
 * a program.
 */
#include "playback/targets.h"

#include "core/musicfiles.h"
#include "core/settings.h"

#include <QFile>
#include <QFileInfo>

namespace vododa {

namespace {

const QLatin1String streamPrefix("http://");

bool isblank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The head before a possible switch names a program: by its name as typed (last three
// characters "exe", "com", "bat", as the stored form has always been judged), or as a
// program file of this system.
bool headisprogram(const QString &head, const AppSettings &settings)
{
    // Checks the last three characters without the dot, so "run.exe" matches before any file
    // lookup; only other heads cost a look at the file itself.
    const QString end = head.right(3).toLower();
    if (end == QLatin1String("exe") || end == QLatin1String("com") || end == QLatin1String("bat"))
        return true;
    return isprogramfile(settings.fullpath(head));
}

} // namespace

bool isplayablename(const QString &name)
{
    return endsinextension(name, musicextensions()) || endsinextension(name, playlistextensions());
}

bool isprogramname(const QString &name)
{
    const QString end = name.right(4).toLower();
    return end == QLatin1String(".exe") || end == QLatin1String(".com") ||
        end == QLatin1String(".bat");
}

bool isprogramfile(const QString &absolutePath)
{
    // A music or playlist name is never a program, even with execute permission and a matching
    // header.
    if (absolutePath.isEmpty() || isplayablename(absolutePath))
        return false;
    const QFileInfo fi(absolutePath);
    if (!fi.isFile() || !fi.isExecutable())
        return false;
    QFile f(absolutePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Fewer than four bytes can still match "#!", but never the four-byte ELF signature.
    const QByteArray head = f.read(4);
    static const QByteArray elf("\177ELF", 4);
    return head.startsWith("#!") || head == elf;
}

TargetParts splitswitches(const QString &text, const AppSettings &settings)
{
    // Starts at 1 because a switch needs a blank before it. For "run.exe /s" the '/' follows a
    // blank and "run.exe" ends in "exe", so it splits into "run.exe" and "/s".
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c != QLatin1Char('/') && c != QLatin1Char('-')) || !isblank(text.at(i - 1)))
            continue;
        const QString head = text.left(i).trimmed();
        if (head.isEmpty() || !headisprogram(head, settings))
            continue;
        return TargetParts{head, text.mid(i).trimmed(), true};
    }
    return TargetParts{text, QString(), false};
}

int targetkind(QString &text, const AppSettings &settings)
{
    // Checked before fullpath so a stream address is never made absolute.
    if (text.startsWith(streamPrefix))
        return TargetPlayable;

    text = settings.fullpath(text);
    if (text.trimmed().isEmpty())
        return TargetMissing;

    const TargetParts parts = splitswitches(text, settings);
    if (parts.hasSwitches)
        text = parts.program;

    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    const QFileInfo fi(text);
    // A bare "/" becomes empty after the chop and counts as missing.
    if (text.isEmpty() || !fi.exists())
        return TargetMissing;
    // Tested before the name, so a directory named "x.mp3" is a folder.
    if (fi.isDir())
        return TargetFolder;

    if (isplayablename(text))
        return TargetPlayable;
    if (isprogramname(text) || isprogramfile(text))
        return TargetProgram;
    return TargetMissing;
}

QString targetkey(const QString &text, AppSettings &settings)
{
    for (int n = 1; n <= 10; ++n) {
        const QString name =
            settings.ini().readini(QStringLiteral("bellname"), QStringLiteral("bellname%1").arg(n));
        if (text == name)
            return QStringLiteral("bell%1").arg(n);
    }
    if (text.startsWith(streamPrefix))
        return text.left(text.indexOf(QLatin1Char('/'))).trimmed();

    const TargetParts parts = splitswitches(text, settings);
    if (!parts.hasSwitches)
        return text;
    // Rejoins with one blank, so "run.exe    /s" is stored as "run.exe /s".
    return parts.program + QLatin1Char(' ') + parts.switches;
}

TargetDescription describetarget(const QString &text, AppSettings &settings)
{
    QString t = targetkey(text.trimmed(), settings);
    // A non-zero result is a 1-based quick-bell number; the bell's target replaces the key.
    if (const int n = AppSettings::quickbellindex(t))
        t = settings.quickbells[n - 1].target;

    // targetkind rewrites t, so the description shows the absolute path with its switches cut.
    const int kind = targetkind(t, settings);
    switch (kind) {
    case TargetPlayable:
        return {QStringLiteral("文件：") + t, kind};
    case TargetFolder:
        return {QStringLiteral("文件夹：") + t, kind};
    case TargetProgram:
        return {QStringLiteral("文件：") + t, kind};
    default:
        return {QStringLiteral("文件：找不到该文件!"), TargetMissing};
    }
}

} // namespace vododa
