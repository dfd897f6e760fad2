/*
 * Plain helpers around a loudness reading. They compare file identity to decide whether a stored
 * measurement still applies, and work out the gain that levels a bell to a target without lifting
 * its true peak over a ceiling. They also parse the target setting, build the display text and
 * measure each reading's distance from the median of a list.
 */
#include "core/loudness.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vododa {

std::optional<LoudnessRecord> fileIdentity(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    LoudnessRecord r;
    r.path = path;
    r.size = info.size();
    r.modified = info.lastModified().toMSecsSinceEpoch();
    return r;
}

bool sameFile(const LoudnessRecord &a, const LoudnessRecord &b)
{
    return a.path == b.path && a.size == b.size && a.modified == b.modified;
}

double levellingGainDb(double target, const LoudnessReading &reading, double ceiling)
{
    if (!reading.lufs || !std::isfinite(*reading.lufs))
        return 0.0;
    // Example: target -16, lufs -22 and true peak -3 give a wanted gain of 6 dB but only 2 dB of
    // room under the -1 ceiling, so the gain is 2 dB.
    const double wanted = target - *reading.lufs;
    const double room = ceiling - reading.truePeak;
    return std::min(wanted, room);
}

float levellingFactor(double target, const LoudnessReading &reading, double ceiling)
{
    // From dB to amplitude: 6 dB gives about 2.0, and -6 dB about 0.5.
    return float(std::pow(10.0, levellingGainDb(target, reading, ceiling) / 20.0));
}

double loudnessTargetFrom(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < LowestLoudnessTarget || v > HighestLoudnessTarget)
        return DefaultLoudnessTarget;
    return v;
}

QString loudnessText(const LoudnessReading &reading)
{
    if (!reading.lufs)
        return QStringLiteral("无声");
    QString number = QString::number(*reading.lufs, 'f', 1);
    // The ASCII hyphen is replaced by the U+2212 minus sign. A value that rounds to zero from
    // below would then read "−0.0", so it is shown as "0.0".
    if (number.startsWith(QLatin1Char('-')))
        number.replace(0, 1, QChar(0x2212));
    if (number == QStringLiteral("\u22120.0"))
        number = QStringLiteral("0.0");
    return number + QStringLiteral(" LUFS");
}

QList<std::optional<double>> distancesFromMedian(const QList<std::optional<double>> &loudness)
{
    QList<std::optional<double>> out(loudness.size());
    std::vector<double> known;
    for (const auto &l : loudness)
        if (l)
            known.push_back(*l);
    // With fewer than three known values, every slot stays nullopt.
    if (known.size() < 3)
        return out;
    std::sort(known.begin(), known.end());
    const size_t n = known.size();
    // An odd count takes the middle value and an even count the mean of the two middle ones:
    // sorted -20, -18, -14, -10 give a median of -16.
    const double median = n % 2 ? known[n / 2] : (known[n / 2 - 1] + known[n / 2]) / 2.0;
    for (qsizetype i = 0; i < loudness.size(); ++i)
        if (loudness.at(i))
            out[i] = *loudness.at(i) - median;
    return out;
}

} // namespace vododa
