// Turns a play request into sound: resolves the target, runs a program or gives the player
// a file, a playlist or a stream, at the bell's volume and repeat count, marks the day-table
// entry played, arms the stop watch and logs the outcome.
#pragma once

#include <QObject>
#include <QString>

namespace vododa {

class AppSettings;
class HeardCheck;
class LogBook;
class MediaPlayer;
class PlaylistMaker;

// What ringing a bell needs from the bell engine.
class RingHost {
public:
    virtual ~RingHost() = default;
    // Number of entries in today's table.
    virtual int entryCount() const = 0;
    // Writes "已播" for entry index (1 … count) and sets its state to 1 (played).
    virtual void markPlayed(int index) = 0;
    // A bell with a stop time: keeps the stop time and runs the stop watch every 1000 ms.
    // An empty stop time: stop watch interval 0, stop time emptied.
    virtual void armStopWatch(const QString &stoptime) = 0;
    // Re-applies a locked master volume; does nothing when volume control is off or unlocked.
    virtual void applyLockedVolume() = 0;
};

class BellRinger : public QObject {
    Q_OBJECT
public:
    // Index for a request that is no entry of today's table (manual plays, previews).
    static constexpr int manualIndex = 1000;

    BellRinger(AppSettings &settings, LogBook &log, MediaPlayer &player,
               PlaylistMaker &playlists, RingHost &host, QObject *parent = nullptr);

    // Plays one request now. target: a stored target or a quick-bell key; stoptime: a time
    // text or empty; index: the entry in today's table (1 … count), or anything above the
    // count for a request that marks no entry; volume: 0 … 100 %.
    void ringbell(const QString &target, const QString &stoptime, int index, int volume);

    // Classifies and starts a target. Returns what the player is to open, or an empty text
    // when nothing is to be played (a program was run, the target is missing, or a folder
    // held no music).
    QString startbell(const QString &target);

    // A bell for this target will ring in a moment: lets the player get ready for it. Nothing
    // is logged, run or played.
    void cue(const QString &target);

    // Every bell started from now on is listened to at the output (null: none is).
    void setHeardCheck(HeardCheck *check) { heard_ = check; }

private:
    void onplayererror();

    AppSettings &settings_;
    LogBook &log_;
    MediaPlayer &player_;
    PlaylistMaker &playlists_;
    RingHost &host_;
    HeardCheck *heard_ = nullptr;
};

} // namespace vododa
