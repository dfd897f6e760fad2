// Where the program's files live, the path rule for relative paths, and the settings that
// start-up reads from bell.ini.
#pragma once

#include "core/inifile.h"
#include "core/timeservers.h"

#include <QString>
#include <array>

namespace vododa {

// The program folder: the executable's folder; VODODA_HOME when set; $XDG_DATA_HOME/vododa
// (%APPDATA%\vododa on Windows) when the executable's folder cannot be written or an
// installer marked it (a file "installed" beside the executable).
QString resolveProgramFolder(const QString &executableDir);
// The folder the program takes when VODODA_HOME is not set (not made).
QString defaultProgramFolder(const QString &executableDir);

// The sample bell sounds that come with an installed program: <prefix>/share/vododa/music
// beside <prefix>/bin, or music/ beside an executable an installer marked. Empty when there
// is no such folder (a build folder).
QString installedSamplesFolder(const QString &executableDir);

// Makes a relative path absolute against the program folder. Empty (after trimming) gives
// an empty text; drive paths ("D:..."), network paths ("\\..."), absolute Linux paths ("/...")
// and stream addresses ("http://...") come back unchanged. Nothing else is normalised.
QString fullpath(const QString &text, const QString &programFolder);

struct QuickBell {
    QString name;   // at most 4 characters
    QString target; // made absolute by fullpath
};

struct RelayCommands {
    std::array<QString, 8> on;
    std::array<QString, 8> off;
    QString dataend;
    // The serial line of the relay board: a device path (empty: no board) and its speed.
    QString port;
    int baud = 9600;
};

// Switching the PC on before the first bell of a day: keys "wakeup" ("1": on) and "wakelead"
// (the minutes before that bell) in [cs].
struct WakeOption {
    static constexpr int defaultLead = 10;
    static constexpr int minLead = 1;
    static constexpr int maxLead = 120;
    bool on = false;
    int leadMinutes = defaultLead;
};

// The program's settings held in memory after start-up.
class AppSettings {
public:
    explicit AppSettings(const QString &programFolder);

    const QString &programFolder() const { return folder_; }
    QString iniPath() const;
    QString storePath() const;
    QString musicFolder() const;
    QString playlistPath(int n) const; // temp1.m3u / temp2.m3u
    QString fullpath(const QString &text) const { return vododa::fullpath(text, folder_); }

    IniFile &ini() { return ini_; }

    static QString versiontext();

    // Writes a complete default bell.ini when there is none. Returns true when it wrote one.
    // The ten quick bells are the sample sounds: in music/ of the program folder, or, when
    // that has none and the program is installed, those in installedSamples (absolute).
    bool ensureDefaultIni();
    bool ensureDefaultIni(const QString &installedSamples);

    // Start-up reads, in the order start-up makes them.
    void readStartupOptions(); // colsej, zdir, sequence (written "0" when not exactly "1")
    bool readAutoFlag();       // auto: text test, not written back
    bool readSilentSoundsFlag(); // csound: text test, not written back
    // Evening out the loudness of bells: evenloud ("1" on, anything else off) and loudtarget
    // (the target in LUFS; the default when missing, not a number or out of range).
    bool readEvenLoudness();
    double readLoudnessTarget();
    void writeLoudnessOptions(bool on, double target);
    // Keeping the computer awake while bells are due: keepawake, on unless it is "0" (a
    // settings file from before the option keeps PCs awake too). Read without writing.
    bool readKeepAwake() const;
    bool writeKeepAwake(bool on);
    void readEditorSteps();    // shi1, shi2
    void readHangfire();       // clamped to 1..10
    bool readStartMinimised(); // min: numeric test; otherwise "0" is written
    void loadbells();          // quick bells, relay command texts and the relay port

    // The time servers the clock is checked against (timeservers): the default ones when the
    // key is missing, none when it is empty (the check is off). Entries that are no server are
    // left out; problem, when given, says why. Read without writing.
    QList<TimeServer> readTimeServers(QString *problem = nullptr) const;

    // Read without writing anything: off when the key is missing; a lead that is not a number
    // is the default one, one out of range is brought to its nearest end.
    WakeOption readWakeOption() const;
    // Writes both keys; false when the file refused a write.
    bool writeWakeOption(const WakeOption &option);

    // Values in memory.
    bool shutdownafter = false;
    // The folder chosen last in a file or folder chooser (empty at start), for the life of
    // the program; the next chooser opens there.
    QString lastfolder;
    bool includeSubfolders = false; // zdir
    bool shuffle = false;           // sequence
    int hangfire = 3;
    int shi1 = 2700;
    int shi2 = 60;
    int exitmode = 1;
    std::array<QuickBell, 10> quickbells;
    RelayCommands relaycommands;

    // Index 1..10 of a quick-bell key "bell1" … "bell10", or 0.
    static int quickbellindex(const QString &target);

private:
    QString folder_;
    IniFile ini_;
};

} // namespace vododa
