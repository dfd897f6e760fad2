// A day's bells as its day file tells them: how many were started, heard at the output and
// silent, and the last one with its verdict. Every bell the output check sees leaves one
// verdict line in the file of its day ("8:00:00 的铃声已听到（…）", "… 的铃声无声：…",
// "… 的铃声未作判断（…）"); a bell counts once its verdict is in, at most the check's
// window after its start. The lines of earlier runs of the program that day count too.
#pragma once

#include "playback/heardcheck.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace vododa {

struct BellTally {
    QDate date;
    int started = 0;
    int heard = 0;
    int silent = 0;
    // Bells that never rang: slept through ("电脑 8:05:10 至 9:40:02 处于睡眠状态，8:30:00 的铃声
    // （…）未能播放") or jumped over by a step of the clock ("系统时间由 … 已跳过").
    int missed = 0;
    QDateTime lastAt; // invalid while no bell was counted
    HeardCheck::Verdict lastVerdict = HeardCheck::Verdict::NotJudged;

    bool hasLast() const { return lastAt.isValid(); }
    // Counts one bell's verdict; a bell of another date than the tally's is not counted.
    void add(const QDateTime &at, HeardCheck::Verdict verdict);

    // The tally of a day file's text (CR LF or LF lines).
    static BellTally fromText(const QDate &date, const QString &text);
    // The tally of the day file of date in folder (log/ of the program folder); an empty
    // tally when there is none. At most maxBytes of the file's end are read.
    static BellTally fromFolder(const QString &folder, const QDate &date);
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;

    // "heard", "silent", "not judged".
    static QString verdictKey(HeardCheck::Verdict verdict);
};

} // namespace vododa
