// Records what the PulseAudio null sink played (its monitor source) and measures it: levels,
// the first sound after a moment, silence, and the strength of a given frequency.
//
// Times are seconds relative to a mark (mark() sets it to "now" on the steady clock). A sample
// is placed on that time line by the moment it reached the monitor, i.e. when the sink rendered
// it; the recording's own buffering latency is taken out.
//
// A recorder on the monitor normally keeps the sink awake. Mode LetsSinkSuspend records
// without doing so, for a sound server that suspends an idle output: while the sink sleeps no
// samples come, and that stretch counts as silence; each stretch of samples is placed on the
// time line by its own timing, so the times stay right across such a gap.
#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace vododa::test {

class AudioCapture {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Level of digital silence (and of any stretch that has no samples).
    static constexpr double SilenceDb = -120.0;

    enum class Mode {
        KeepsSinkAwake,  // as any recorder does
        LetsSinkSuspend, // the record stream does not keep the sink from suspending
    };

    explicit AudioCapture(Mode mode = Mode::KeepsSinkAwake,
                          const QString &source = QStringLiteral("bellout.monitor"), int sampleRate = 44100);
    ~AudioCapture();
    AudioCapture(const AudioCapture &) = delete;
    AudioCapture &operator=(const AudioCapture &) = delete;

    // Starts recording (and drops what an earlier recording held); returns once samples flow
    // (or, with LetsSinkSuspend, once the stream is set up: a sleeping sink sends nothing).
    // On failure returns false and puts the reason into *error.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return running_; }
    // With LetsSinkSuspend: whether the monitor is suspended now (the sink sleeps).
    bool sinkSuspended() const { return suspended_; }
    // How many stretches of samples were recorded (more than one: the sink slept between).
    int stretchCount() const;

    // Sets the origin of the time line to now; returns it.
    TimePoint mark();
    TimePoint markTime() const { return mark_; }
    // Seconds from the mark to now.
    double elapsed() const;
    // Seconds from the mark to a moment on the steady clock.
    double secondsAt(TimePoint t) const;
    int sampleRate() const { return rate_; }
    // Seconds of recording available so far, measured from the mark (may be negative). While
    // the sink is suspended, that is now: nothing is played.
    double recordedUntil() const;

    // RMS level in dBFS (a full-scale square wave is 0 dB, a full-scale sine −3 dB) of the
    // mono mix between two times; SilenceDb when no sample there is above zero.
    double rmsDb(double from, double to) const;
    // Loudest RMS level of any window of windowSec within [from, to).
    double peakWindowDb(double from, double to, double windowSec = 0.02) const;
    // Start of the first window (of windowSec) at or after `after` whose RMS exceeds
    // thresholdDb; empty when there is none in the recording.
    std::optional<double> onset(double thresholdDb = -60.0, double after = 0.0,
                                double windowSec = 0.005) const;
    // End of the last window after `after` whose RMS exceeds thresholdDb; empty when none.
    std::optional<double> lastSound(double thresholdDb = -60.0, double after = 0.0,
                                    double windowSec = 0.005) const;
    // True when nothing between from and to (default: the end of the recording) exceeds
    // thresholdDb in any 5 ms window.
    bool silentBetween(double from, double to = 1e9, double thresholdDb = -60.0) const;
    // The longest stretch between from and to in which every 5 ms window stays at or below
    // thresholdDb (a gap in a sound that should run on), in seconds; *at receives its start.
    double longestSilence(double from, double to, double thresholdDb = -50.0,
                          double *at = nullptr) const;
    // Level in dBFS of the component at freqHz between two times (Goertzel; a sine of RMS
    // level L reads about L).
    double toneDb(double freqHz, double from, double to) const;
    // Frequency estimated from zero crossings between two times (0 when silent).
    double zeroCrossingFrequency(double from, double to) const;

    // The mono samples between two times.
    QVector<float> samples(double from, double to) const;
    // Writes everything recorded so far as a mono 16-bit WAV (for looking at a failure).
    bool saveWav(const QString &path) const;

private:
    // A stretch of samples without a gap: from data_[first] on, the first at `origin`.
    struct Stretch {
        qsizetype first = 0;
        TimePoint origin{};
    };
    // The mono samples between two times, clamped to what was recorded, with the gaps between
    // stretches as silence; *origin receives the time of the first.
    QVector<float> slice(double from, double to, double *origin) const;
    double windowRmsDb(const float *data, qsizetype count) const;
    double recordedUntilLocked() const;
    // Called on the sound server connection's thread.
    static void onRead(pa_stream *stream, size_t bytes, void *self);
    static void onSuspended(pa_stream *stream, void *self);
    void append(const float *frames, qsizetype count, TimePoint arrived, qint64 latencyUsec);

    Mode mode_;
    QString source_;
    int rate_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> suspended_{false};
    bool timingPending_ = false;  // on the connection's thread only

    mutable std::mutex mutex_;
    QVector<float> data_;                 // mono mix
    QVector<Stretch> stretches_;
    bool resumed_ = false;                // the next samples follow a gap
    TimePoint mark_ = std::chrono::steady_clock::now();
};

} // namespace vododa::test
