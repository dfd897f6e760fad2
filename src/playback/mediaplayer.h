// The media player as the bell engine uses it. The real one plays through libVLC; engine
// tests may use a recording stand-in.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vododa {

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    enum PlayState { Stopped = 0, Playing = 2 };

    // Playback starts by itself whenever a source is given while auto start is on.
    virtual void setAutoStart(bool on) = 0;
    // A file path, a playlist path (.m3u, .asx/.wax) or a stream address; empty stops.
    virtual void setSource(const QString &source) = 0;
    virtual QString source() const = 0;
    // How many times the source is played: 1, or 200 for a bell with a stop time.
    virtual void setRepeatCount(int count) = 0;
    // Hundredths of a decibel, 0 = full volume, -4020 for a bell at 0 %. Reads back what was set.
    virtual void setVolume(int centibels) = 0;
    virtual int volume() const = 0;
    // 2 playing, 0 stopped; other values are neither.
    virtual int playState() const = 0;
    virtual void stop() = 0;
    // Length of the current media in seconds (0 when unknown).
    virtual double duration() const = 0;
    // Gets ready to play this source in a moment (the sound output woken, the file opened),
    // without a sound and without changing what plays now. A later setSource with the same
    // source then sounds at once. Optional.
    virtual void cue(const QString &source) { Q_UNUSED(source); }
    // A factor on top of the volume for each source (evening out the loudness of bells),
    // asked as a source starts or is cued; it must answer at once. Null: none. Optional.
    using Levelling = std::function<float(const QString &source)>;
    virtual void setLevelling(Levelling levelling) { Q_UNUSED(levelling); }

signals:
    // The player could not play its source. Always delivered on the UI thread.
    void error();
};

// Player volume for a bell volume of 0 to 100 %: 100 -> -20, 50 -> -2020, 0 -> -4020.
inline int playervolume(int percent) { return 40 * percent - 4020; }

} // namespace vododa
