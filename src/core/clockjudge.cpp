/*
 * Turns each clock check's reading into a verdict. The verdict holds a note while the last
 * answered offset exceeds 2 s, and a warning at most once a calendar day, either for an offset
 * beyond 30 s or for a silence of a day or more. The constructor reads the time of the last answer
 * and the start of the silence from a JSON file, and judge writes them back whenever they change,
 * so a silence is measured across restarts. The days already warned of are kept only in memory.
 */
#include "core/clockjudge.h"

#include "core/offsettext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vododa {

namespace {

// Local time to the second, without a zone. The same format both writes and reads the file, so a
// stamp that does not parse comes back invalid.
const QString stampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QDateTime stampOf(const QJsonObject &o, const char *key)
{
    // A missing, null or malformed value yields an invalid QDateTime.
    return QDateTime::fromString(o.value(QLatin1String(key)).toString(), stampFormat);
}

} // namespace

ClockJudge::ClockJudge(QString stateFile)
    : stateFile_(std::move(stateFile))
{
    QFile f(stateFile_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // At most 64 KiB is read. A file that does not hold a JSON object gives an empty object, and
    // both stamps then stay invalid.
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
    lastAnswerAt_ = stampOf(o, "last_answer");
    unansweredSince_ = stampOf(o, "unanswered_since");
}

void ClockJudge::save() const
{
    const auto stamp = [](const QDateTime &t) {
        // An invalid time is written as JSON null, which stampOf reads back as invalid.
        return t.isValid() ? QJsonValue(t.toString(stampFormat)) : QJsonValue();
    };
    const QJsonObject o{{QStringLiteral("last_answer"), stamp(lastAnswerAt_)},
                        {QStringLiteral("unanswered_since"), stamp(unansweredSince_)}};
    QDir().mkpath(QFileInfo(stateFile_).absolutePath());
    // QSaveFile replaces the state file only on commit, so a failed write leaves the old file in
    // place; failures are otherwise ignored.
    QSaveFile f(stateFile_);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
        f.commit();
    }
}

QString ClockJudge::synchronizedText(std::optional<bool> synchronized)
{
    if (!synchronized)
        return QString();
    return *synchronized
        ? QStringLiteral("系统的时间同步服务显示已同步，但它所用的时间服务器可能不准。")
        : QStringLiteral("系统的时间同步服务没有同步（可能连不上它的时间服务器）。");
}

ClockJudge::Verdict ClockJudge::judge(const ClockReading &reading, std::optional<bool> synchronized,
                                      const QDateTime &now)
{
    Verdict v;
    if (reading.answered) {
        last_ = reading;
        lastAnswerAt_ = now;
        unansweredSince_ = QDateTime();
        save();
        const qint64 off = qAbs(reading.offsetMs);
        // Once the offset is back within 30 s, the warned day is forgotten, so a new drift on the
        // same day warns again. Example: 45 s warns at 09:00, 1 s at 10:00 clears the day, and 40
        // s at 11:00 warns again.
        if (off <= warnedBeyondMs)
            warnedOff_ = QDate();
        if (off > warnedBeyondMs && warnedOff_ != now.date()) {
            warnedOff_ = now.date();
            v.warning = QStringLiteral("%1（按时间服务器 %2）：铃声按系统时间播放，会与标准时间"
                                       "相差同样多。请校正系统时间。%3")
                            .arg(clockOffsetText(reading.offsetMs), reading.server,
                                 synchronizedText(synchronized));
        }
    } else {
        // Only the first unanswered check sets the start and saves it, so the silence counts from
        // the first failure. Example: checks failing since 08:00 one day warn at the first failed
        // check at or after 08:00 the next day.
        if (!unansweredSince_.isValid()) {
            unansweredSince_ = now;
            save();
        }
        if (unansweredSince_.secsTo(now) >= silentSeconds && warnedSilent_ != now.date()) {
            warnedSilent_ = now.date();
            v.warning =
                QStringLiteral("自 %1 以来没有一个时间服务器答复，无法核对系统时间是否准确"
                               "（%2）。%3如果这台电脑不能连接这些服务器，可在 bell.ini 的 [cs] "
                               "中把 timeservers 改为校内的时间服务器，或留空以不再核对。")
                    .arg(unansweredSince_.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         reading.problems.join(QStringLiteral("；")),
                         synchronizedText(synchronized));
        }
    }
    // The note follows the last answered reading of this run even when the present check failed.
    // It stays empty before any answer.
    if (last_.answered && qAbs(last_.offsetMs) > shownBeyondMs)
        v.note = clockOffsetText(last_.offsetMs);
    return v;
}

} // namespace vododa
