/*
 * Counts one day's bells from its day file. fromFolder reads at most the file's last maxBytes and
 * passes the text to fromText. fromText scans verdict lines and missed-bell lines with two
 * multiline patterns and feeds each verdict to add. add keeps the counters and the last bell, for
 * the tally's own date only.
 */
#include "playback/belltally.h"

#include "core/dayfiles.h"
#include "core/timetext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace vododa {

void BellTally::add(const QDateTime &at, HeardCheck::Verdict verdict)
{
    // A bell of another date leaves every counter and the last bell untouched.
    if (at.date() != date)
        return;
    ++started;
    // NotJudged raises only started, so started can exceed heard plus silent.
    if (verdict == HeardCheck::Verdict::Heard)
        ++heard;
    else if (verdict == HeardCheck::Verdict::Silent)
        ++silent;
    // The last call wins, in call order, whatever its time.
    lastAt = at;
    lastVerdict = verdict;
}

BellTally BellTally::fromText(const QDate &date, const QString &text)
{
    // The entry's own time, then the bell's time and its verdict.
    static const QRegularExpression verdictLine(
        QStringLiteral("^(\\d{1,2}:\\d{2}:\\d{2})：(\\d{1,2}:\\d{2}:\\d{2}) 的铃声"
                       "(已听到（|无声：|未作判断（)"),
        QRegularExpression::MultilineOption);
    BellTally tally;
    tally.date = date;
    for (auto it = verdictLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto written = parseTimeText(m.captured(1));
        const auto bell = parseTimeText(m.captured(2));
        if (!written || !bell)
            continue;
        // A verdict written just after midnight for a bell of the day before.
        if (*bell > *written)
            continue;
        const QString word = m.captured(3);
        const HeardCheck::Verdict verdict = word.startsWith(QStringLiteral("已听到"))
            ? HeardCheck::Verdict::Heard
            : word.startsWith(QStringLiteral("无声")) ? HeardCheck::Verdict::Silent
                                                      : HeardCheck::Verdict::NotJudged;
        // add's date check always passes here, since the date is the tally's own.
        tally.add(QDateTime(date, *bell), verdict);
    }
    static const QRegularExpression missedLine(
        QStringLiteral("^(\\d{1,2}:\\d{2}:\\d{2})：(?:电脑 .+ 处于睡眠状态|系统时间由 .+ 变为 .+)，"
                       "(\\d{1,2}:\\d{2}:\\d{2}) 的铃声（.*）(?:未能播放|已跳过)\\r?$"),
        QRegularExpression::MultilineOption);
    for (auto it = missedLine.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto written = parseTimeText(m.captured(1));
        const auto bell = parseTimeText(m.captured(2));
        // Missed lines get the same midnight guard but carry no verdict, so they raise missed and
        // never started.
        if (written && bell && *bell <= *written)
            ++tally.missed;
    }
    return tally;
}

BellTally BellTally::fromFolder(const QString &folder, const QDate &date)
{
    QFile file(QDir(folder).filePath(DayFiles::fileName(date)));
    // A missing or unreadable file gives an all-zero tally that still carries the date.
    if (!file.open(QIODevice::ReadOnly)) {
        BellTally none;
        none.date = date;
        return none;
    }
    if (file.size() > maxBytes) {
        file.seek(file.size() - maxBytes);
        // After the seek the position may fall mid-line; readLine drops that partial line, so the
        // patterns see only whole lines.
        file.readLine(); // from the first whole line on
    }
    return fromText(date, QString::fromUtf8(file.read(maxBytes)));
}

QString BellTally::verdictKey(HeardCheck::Verdict verdict)
{
    switch (verdict) {
    case HeardCheck::Verdict::Heard:
        return QStringLiteral("heard");
    case HeardCheck::Verdict::Silent:
        return QStringLiteral("silent");
    case HeardCheck::Verdict::NotJudged:
        break;
    }
    // Reached after the switch, so a value outside the enum also maps to not judged.
    return QStringLiteral("not judged");
}

} // namespace vododa
