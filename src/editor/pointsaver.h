// Saving one bell point from the editor's fields: the checks in their fixed order, the
// weekday clash, and the store row that a save adds or rewrites. No widgets: the editor
// hands over what its controls hold.
#pragma once

#include "core/store.h"

#include <QString>
#include <array>

namespace vododa {

class AppSettings;

// What the editor's controls hold at the moment of saving.
struct PointFields {
    QString hour, minute, second;             // t1, t2, t3
    QString stopHour, stopMinute, stopSecond; // T6, T7, T8
    bool stopTicked = false;                  // Check8
    bool stopOn = false;                      // T6 enabled: the point gets a stop time
    QString target;                           // Combb1 as typed
    QString customVolume;                     // Text1
    int volume = 100;                         // getvol: 100, 80, 60, custom, or 0 (program)
    std::array<bool, 7> days{};               // Monday (0) … Sunday (6)
    std::array<bool, 8> relays{};             // relay one (0) … relay eight (7)
};

// The outcome of a save: an empty message means it went through.
struct SaveOutcome {
    QString message;
    QString title;
    BellRow row;      // the row written (or that would have been written)
    QString playtime; // play time text
    QString stoptime; // stop time text, empty when the point has none
    bool ok() const { return message.isEmpty(); }
};

class PointSaver {
public:
    PointSaver(Store &store, AppSettings &settings)
        : store_(store)
        , settings_(settings)
    {
    }

    // Most points a plan can hold, and the longest stored target.
    static constexpr int maxPoints = 88;
    static constexpr int maxTargetLength = 88;

    // The field checks, in order; the first that fails gives its message. On success the
    // row is filled for the given plan (trimmed).
    SaveOutcome check(const PointFields &fields, const QString &plan);

    // Whether a point of the plan at this play time text plays on one of the ticked days.
    bool clashes(const QString &plan, const QString &playtime, const std::array<bool, 7> &days);

    // Add mode: the checks, the 88-point limit (pointsShown: points the plan manager shows),
    // the weekday clash, then the new store row.
    SaveOutcome add(const PointFields &fields, const QString &plan, int pointsShown);

    // Edit mode: the checks, the weekday clash when the time changed, then the rewrite of the
    // point found by its old play time and its stored target (exactly as the store holds it).
    SaveOutcome edit(const PointFields &fields, const QString &plan, const QString &oldPlaytime,
                     const QString &oldStoredTarget);

    static QString clashMessage() { return QStringLiteral("这个时间已经有铃声了，请改时！！"); }
    static QString clashTitle() { return QStringLiteral("警告！"); }

private:
    Store &store_;
    AppSettings &settings_;
};

} // namespace vododa
