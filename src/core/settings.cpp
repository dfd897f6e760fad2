/*
 * Finds the program folder and turns bell.ini into typed settings. resolveProgramFolder chooses
 * and creates the folder, and AppSettings derives every file path from it. The settings are read
 * and written through ini_, mostly in section cs. ensureDefaultIni writes a complete first
 * bell.ini only when none exists. The read methods fill public members or return values, and
 * several of them write "0" back when a flag is not set, so the key is present afterwards.
 */
#include "core/settings.h"

#include "core/loudness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cmath>

namespace vododa {

namespace {

bool folderWritable(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        return false;
    // Writability is tested by really creating a file. QTemporaryFile removes it again when probe
    // goes out of scope.
    QTemporaryFile probe(dir + QStringLiteral("/.vododa-write-XXXXXX"));
    return probe.open();
}

// An installer's mark beside the executable: the folder is the program's, never its data's,
// even where the program, run as an administrator, could write it.
bool markedInstalled(const QString &executableDir)
{
    return QFileInfo(executableDir + QStringLiteral("/installed")).isFile();
}

} // namespace

QString defaultProgramFolder(const QString &executableDir)
{
    // A folder that is both unmarked and writable holds the program's data beside the executable;
    // otherwise a per-user data folder is used.
    if (!markedInstalled(executableDir) && folderWritable(executableDir))
        return QDir(executableDir).absolutePath();
#ifdef Q_OS_WIN
    // Installed under Program Files: the user's application-data folder.
    QString appData = qEnvironmentVariable("APPDATA");
    // If APPDATA is unset, the usual roaming folder under home is used.
    if (appData.isEmpty())
        appData = QDir::homePath() + QStringLiteral("/AppData/Roaming");
    return QDir::fromNativeSeparators(appData) + QStringLiteral("/vododa");
#else
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty or unset XDG_DATA_HOME means ~/.local/share, as in the XDG base directory rules.
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/vododa");
#endif
}

QString resolveProgramFolder(const QString &executableDir)
{
    const QString home = qEnvironmentVariable("VODODA_HOME");
    if (!home.isEmpty()) {
        // VODODA_HOME, when set, comes before every other choice. It is created if missing and
        // returned as an absolute path.
        QDir().mkpath(home);
        return QDir(home).absolutePath();
    }
    const QString folder = defaultProgramFolder(executableDir);
    QDir().mkpath(folder);
    return folder;
}

QString installedSamplesFolder(const QString &executableDir)
{
    // The Debian package's place; the Windows installers' is music\ beside the program.
    QFileInfo samples(executableDir + QStringLiteral("/../share/vododa/music"));
    // The Debian location is tried first. The music folder beside the executable counts only when
    // the installed mark is present. The canonical path resolves the "..".
    if (!samples.isDir() && markedInstalled(executableDir))
        samples = QFileInfo(executableDir + QStringLiteral("/music"));
    return samples.isDir() ? samples.canonicalFilePath() : QString();
}

QString fullpath(const QString &text, const QString &programFolder)
{
    if (text.trimmed().isEmpty())
        return QString();
    // Text already absolute is returned unchanged: a drive letter such as "C:", a UNC path
    // starting with two backslashes, an http URL, or a path starting with "/". Anything else, such
    // as "music/shangke.wav", is joined to programFolder. Blank text gives an empty string.
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':'))
        return text;
    if (text.startsWith(QLatin1String("\\\\")))
        return text;
    if (text.startsWith(QLatin1String("http://")))
        return text;
    if (text.startsWith(QLatin1Char('/')))
        return text;
    return programFolder + QLatin1Char('/') + text;
}

AppSettings::AppSettings(const QString &programFolder)
    : folder_(programFolder)
    , ini_(programFolder + QStringLiteral("/bell.ini"))
{
}

QString AppSettings::iniPath() const
{
    return folder_ + QStringLiteral("/bell.ini");
}
QString AppSettings::storePath() const
{
    return folder_ + QStringLiteral("/data.dat");
}
QString AppSettings::musicFolder() const
{
    return folder_ + QStringLiteral("/music");
}
// Example: playlistPath(3) is the program folder followed by "/temp3.m3u".
QString AppSettings::playlistPath(int n) const
{
    return folder_ + QStringLiteral("/temp%1.m3u").arg(n);
}

QString AppSettings::versiontext()
{
    return QStringLiteral("版本:%1.%2.%3")
        .arg(VODODA_VERSION_MAJOR)
        .arg(VODODA_VERSION_MINOR)
        .arg(VODODA_VERSION_PATCH);
}

bool AppSettings::ensureDefaultIni()
{
    return ensureDefaultIni(installedSamplesFolder(QCoreApplication::applicationDirPath()));
}

bool AppSettings::ensureDefaultIni(const QString &installedSamples)
{
    // An existing bell.ini is never overwritten. false means either that one was already there or
    // that writing failed.
    if (QFileInfo::exists(iniPath()))
        return false;
    // The sample sounds are the ten quick bells of a fresh installation: those in music/ of
    // the program folder (a build or demo folder), else the installed ones.
    static const char *const names[10] = {"上课", "下课", "预备", "眼操", "广播操",
                                          "午休", "放学", "集合", "音乐", "警报"};
    static const char *const files[10] = {"shangke.wav", "xiake.wav",  "yubei.wav",   "yancao.wav",
                                          "guangbo.wav", "wuxiu.wav",  "fangxue.wav", "jihe.wav",
                                          "yinyue.wav",  "jingbao.wav"};
    QString text;
    const QString eol = QStringLiteral("\n");
    text += QStringLiteral("[cs]") + eol;
    text += QStringLiteral("auto=0") + eol;
    text += QStringLiteral("min=0") + eol;
    text += QStringLiteral("colsej=0") + eol;
    text += QStringLiteral("zdir=0") + eol;
    text += QStringLiteral("sequence=0") + eol;
    text += QStringLiteral("volumecon=1") + eol;
    text += QStringLiteral("lockvol=0") + eol;
    text += QStringLiteral("volume=20") + eol;
    text += QStringLiteral("csound=0") + eol;
    text += QStringLiteral("hangfire=3") + eol;
    text += QStringLiteral("shi1=2700") + eol;
    text += QStringLiteral("shi2=60") + eol;
    text += QStringLiteral("wakeup=0") + eol;
    // The keys written here include the defaults that readEditorSteps and readHangfire fall back
    // to: 2700, 60 and 3.
    text += QStringLiteral("wakelead=%1").arg(WakeOption::defaultLead) + eol;
    text += QStringLiteral("keepawake=1") + eol;
    text += QStringLiteral("timeservers=") + defaultTimeServersText() + eol;
    text += eol + QStringLiteral("[当前计划]") + eol + QStringLiteral("name=") + eol;
    text += eol + QStringLiteral("[bellname]") + eol;
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("bellname%1=%2").arg(i + 1).arg(QString::fromUtf8(names[i])) + eol;
    text += eol + QStringLiteral("[music]") + eol;
    for (int i = 0; i < 10; ++i) {
        const QString file = QLatin1String(files[i]);
        // A sample file in the program folder's own music folder wins and is written relative, as
        // "music/…", which fullpath resolves later. Otherwise the installed folder's absolute path
        // is written. With no installed folder, the relative path is written anyway.
        const bool own = QFileInfo::exists(musicFolder() + u'/' + file);
        const QString target = (own || installedSamples.isEmpty()) ? QStringLiteral("music/") + file
                                                                   : installedSamples + u'/' + file;
        text += QStringLiteral("bell%1=%2").arg(i + 1).arg(target) + eol;
    }
    text += eol + QStringLiteral("[com]") + eol;
    // The eight relay on and off commands start empty.
    for (int i = 1; i <= 8; ++i)
        text += QStringLiteral("relay%1on=").arg(i) + eol;
    for (int i = 1; i <= 8; ++i)
        text += QStringLiteral("relay%1off=").arg(i) + eol;
    text += QStringLiteral("dataend=") + eol;
    text += QStringLiteral("port=") + eol;
    text += QStringLiteral("baud=9600") + eol;

    QFile f(iniPath());
    // NewOnly makes the open fail if the file appeared after the exists check, so a bell.ini
    // written in between is not replaced.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.write(text.toUtf8());
    // The result depends on flush; the number of bytes returned by write is not looked at.
    return f.flush();
}

void AppSettings::readStartupOptions()
{
    // Only an exact "1" turns a flag on. Anything else, including a missing key, is written back
    // as "0", so after the first start colsej, zdir and sequence are all present in the file.
    const auto flag = [this](const char *key) {
        const QString k = QLatin1String(key);
        if (ini_.readini(QStringLiteral("cs"), k) == QLatin1String("1"))
            return true;
        ini_.writeini(QStringLiteral("cs"), k, QStringLiteral("0"));
        return false;
    };
    shutdownafter = flag("colsej");
    includeSubfolders = flag("zdir");
    shuffle = flag("sequence");
}

bool AppSettings::readAutoFlag()
{
    return ini_.textflag(QStringLiteral("cs"), QStringLiteral("auto"));
}

bool AppSettings::readSilentSoundsFlag()
{
    return ini_.textflag(QStringLiteral("cs"), QStringLiteral("csound"));
}

bool AppSettings::readEvenLoudness()
{
    return ini_.textflag(QStringLiteral("cs"), QStringLiteral("evenloud"));
}

bool AppSettings::readKeepAwake() const
{
    // Only an exact "0" turns keepawake off. Any other value, or none, means on.
    return ini_.peek(QStringLiteral("cs"), QStringLiteral("keepawake")) != QLatin1String("0");
}

bool AppSettings::writeKeepAwake(bool on)
{
    return ini_.writeini(QStringLiteral("cs"), QStringLiteral("keepawake"),
                         on ? QStringLiteral("1") : QStringLiteral("0"));
}

double AppSettings::readLoudnessTarget()
{
    return loudnessTargetFrom(ini_.readini(QStringLiteral("cs"), QStringLiteral("loudtarget")));
}

void AppSettings::writeLoudnessOptions(bool on, double target)
{
    ini_.writeini(QStringLiteral("cs"), QStringLiteral("evenloud"),
                  on ? QStringLiteral("1") : QStringLiteral("0"));
    ini_.writeini(QStringLiteral("cs"), QStringLiteral("loudtarget"),
                  QString::number(loudnessTargetFrom(QString::number(target)), 'g', 4));
}

void AppSettings::readEditorSteps()
{
    // Nothing writes these keys; a settings file without numbers in them keeps the shipped steps.
    bool ok = false;
    const int a = ini_.intvalue(QStringLiteral("cs"), QStringLiteral("shi1"), &ok);
    // A missing or non-numeric value falls back to the figures ensureDefaultIni writes.
    shi1 = ok ? a : 2700;
    const int b = ini_.intvalue(QStringLiteral("cs"), QStringLiteral("shi2"), &ok);
    shi2 = ok ? b : 60;
}

void AppSettings::readHangfire()
{
    bool ok = false;
    int h = ini_.intvalue(QStringLiteral("cs"), QStringLiteral("hangfire"), &ok);
    // A value that is not a number gives 3. It is then clamped to 1..10, so 0 or less becomes 1
    // and 15 becomes 10.
    if (!ok)
        h = 3; // empty or not a number: the shipped lead time
    if (h <= 0)
        h = 1;
    if (h > 10)
        h = 10;
    hangfire = h;
}

bool AppSettings::readStartMinimised()
{
    if (ini_.numericflag(QStringLiteral("cs"), QStringLiteral("min")))
        return true;
    // When the flag is not set, min is written back as "0".
    ini_.writeini(QStringLiteral("cs"), QStringLiteral("min"), QStringLiteral("0"));
    return false;
}

QList<TimeServer> AppSettings::readTimeServers(QString *problem) const
{
    const std::optional<QString> text =
        ini_.lookup(QStringLiteral("cs"), QStringLiteral("timeservers"));
    // Only a missing key uses the default server list. A key that is present but empty is parsed
    // as it stands.
    return parseTimeServers(text.value_or(defaultTimeServersText()), problem);
}

WakeOption AppSettings::readWakeOption() const
{
    WakeOption option;
    option.on = ini_.peek(QStringLiteral("cs"), QStringLiteral("wakeup")) == QLatin1String("1");
    bool ok = false;
    const double lead =
        numericvalue(ini_.peek(QStringLiteral("cs"), QStringLiteral("wakelead")), &ok);
    // A lead that does not parse keeps WakeOption's default. A lead that parses is clamped to the
    // allowed range, then rounded to whole minutes.
    if (ok)
        option.leadMinutes =
            int(std::lround(qBound<double>(WakeOption::minLead, lead, WakeOption::maxLead)));
    return option;
}

bool AppSettings::writeWakeOption(const WakeOption &option)
{
    // The lead is clamped before writing. Both keys are written in every case, wakeup first, and
    // true comes back only when both writes succeeded.
    const int lead = qBound(WakeOption::minLead, option.leadMinutes, WakeOption::maxLead);
    const bool on = ini_.writeini(QStringLiteral("cs"), QStringLiteral("wakeup"),
                                  option.on ? QStringLiteral("1") : QStringLiteral("0"));
    return ini_.writeini(QStringLiteral("cs"), QStringLiteral("wakelead"), QString::number(lead)) &&
        on;
}

void AppSettings::loadbells()
{
    for (int i = 0; i < 10; ++i) {
        // Each of the ten quick bells takes its name from section bellname and its target, through
        // fullpath, from section music.
        quickbells[i].name =
            ini_.readini(QStringLiteral("bellname"), QStringLiteral("bellname%1").arg(i + 1));
        quickbells[i].target =
            fullpath(ini_.readini(QStringLiteral("music"), QStringLiteral("bell%1").arg(i + 1)));
    }
    for (int i = 0; i < 8; ++i) {
        relaycommands.on[i] =
            ini_.readini(QStringLiteral("com"), QStringLiteral("relay%1on").arg(i + 1));
        relaycommands.off[i] =
            ini_.readini(QStringLiteral("com"), QStringLiteral("relay%1off").arg(i + 1));
    }
    relaycommands.dataend = ini_.readini(QStringLiteral("com"), QStringLiteral("dataend"));
    relaycommands.port = ini_.readini(QStringLiteral("com"), QStringLiteral("port"));
    bool ok = false;
    const int baud =
        ini_.readini(QStringLiteral("com"), QStringLiteral("baud"), QStringLiteral("9600"))
            .toInt(&ok);
    // A baud rate that is not an integer, or not positive, falls back to 9600.
    relaycommands.baud = ok && baud > 0 ? baud : 9600;
}

int AppSettings::quickbellindex(const QString &target)
{
    // Exactly the key: "$" would also let a final line break through ("bell1\n").
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("bell([1-9]|10)")));
    // Only the whole string counts: "bell1" to "bell10" give 1 to 10, while "bell0", "bell11" and
    // "xbell1" give 0.
    const auto m = re.match(target);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace vododa
