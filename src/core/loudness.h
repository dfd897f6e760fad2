// The loudness of bell files (EBU R128: integrated loudness in LUFS, true peak in dBTP), as
// measured once per file and kept in the store, and what evening the bells out makes of it.
// Plain values and arithmetic: the measurement itself lives with the player, which decodes.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vododa {

// The target loudness when none is set: a level that suits a PA amplifier's input.
inline constexpr double DefaultLoudnessTarget = -16.0;
// A target outside this range is taken as the default.
inline constexpr double LowestLoudnessTarget = -40.0;
inline constexpr double HighestLoudnessTarget = -5.0;
// The highest true peak a bell may reach after its gain: below full scale, with room for the
// inter-sample peaks of a lossy decoder and the resampling of the sound server.
inline constexpr double TruePeakCeiling = -1.0;
// A bell this far from the median of its plan is marked as much louder or quieter.
inline constexpr double LoudnessOutlierLu = 6.0;

// What a measurement found. A file that holds no sound loud enough to be measured (silence,
// no audio track) is measured all the same, with no loudness: it is not measured again.
struct LoudnessReading {
    std::optional<double> lufs; // integrated loudness
    double truePeak = -200.0;   // dBTP, the loudest channel
};

// One measured file, as the store keeps it: the file's identity (path, size, time of last
// change) and what was found. A file whose size or time differs is another file.
struct LoudnessRecord {
    QString path;
    qint64 size = -1;
    qint64 modified = 0; // milliseconds since the epoch (UTC)
    LoudnessReading reading;
};

// The identity of the file at path now; nullopt when it is not a readable regular file.
std::optional<LoudnessRecord> fileIdentity(const QString &path);
// Whether a record still describes the file it names (same size and time of last change).
bool sameFile(const LoudnessRecord &a, const LoudnessRecord &b);

// The gain in dB that brings a reading to the target, lowered where needed so that the true
// peak stays at or below the ceiling. 0 for a reading without loudness.
double levellingGainDb(double target, const LoudnessReading &reading,
                       double ceiling = TruePeakCeiling);
// The same as an amplitude factor.
float levellingFactor(double target, const LoudnessReading &reading,
                      double ceiling = TruePeakCeiling);

// A target as read from the settings: the default when it is not a number in range.
double loudnessTargetFrom(const QString &text);

// "−18.2 LUFS"; "无声" for a reading without loudness.
QString loudnessText(const LoudnessReading &reading);

// For each loudness (nullopt: not known), how far it lies from the median of the known ones,
// in LU (positive: louder). nullopt for an unknown one, and for all when fewer than three are
// known (no median worth the name).
QList<std::optional<double>> distancesFromMedian(const QList<std::optional<double>> &loudness);

} // namespace vododa
