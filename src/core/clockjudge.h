// What the program says about its clock after each check: the note the main window and the
// tray tip show while the clock is more than 2 s off, and a warning (a balloon and a log line)
// when it is more than 30 s off or no server has answered for a day, once a day while it lasts.
// When the last answer came and since when none has come are kept in a small file, so that a
// computer switched off every evening still counts the day.
#pragma once

#include "core/clockcheck.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace vododa {

class ClockJudge {
public:
    static constexpr qint64 shownBeyondMs = 2000;
    static constexpr qint64 warnedBeyondMs = 30000;
    static constexpr qint64 silentSeconds = 24 * 60 * 60;

    // stateFile: where the times of answers are kept (read now; made when first written).
    explicit ClockJudge(QString stateFile);

    struct Verdict {
        QString note;    // for the status line and the tray tip; empty: nothing to show
        QString warning; // for a balloon and the log; empty: nothing to warn of now
    };
    // Takes a check's reading; synchronized: what the system's time service says of itself
    // (nullopt: unknown).
    Verdict judge(const ClockReading &reading, std::optional<bool> synchronized,
                  const QDateTime &now);

    // The last reading answered in this run (answered false: none yet).
    const ClockReading &lastAnswer() const { return last_; }
    // Since when no server has answered (invalid: the last check was answered).
    const QDateTime &unansweredSince() const { return unansweredSince_; }

    // The sentence on the system's time service that goes with a warning (empty: unknown).
    static QString synchronizedText(std::optional<bool> synchronized);

private:
    void save() const;

    QString stateFile_;
    ClockReading last_;
    QDateTime lastAnswerAt_;
    QDateTime unansweredSince_;
    QDate warnedOff_;    // the day the clock's offset was last warned of
    QDate warnedSilent_; // the day the servers' silence was last warned of
};

} // namespace vododa
