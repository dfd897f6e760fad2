// Records what the PulseAudio null sink played (its monitor source) and measures it: levels,
// the first sound after a moment, silence, and the strength of a given frequency.
//
// Times are seconds relative to a mark (mark() sets it to "now" on the steady clock). A sample
// is placed on that time line by the moment it reached the monitor, i.e. when the sink rendered
// it; the recording's own buffering latency is taken out.
#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

struct pa_simple;

namespace vododa::test {

class AudioCapture {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Level of digital silence (and of any stretch that has no samples).
    static constexpr double SilenceDb = -120.0;

    explicit AudioCapture(const QString &source = QStringLiteral("bellout.monitor"),
                          int sampleRate = 44100);
    ~AudioCapture();
    AudioCapture(const AudioCapture &) = delete;
    AudioCapture &operator=(const AudioCapture &) = delete;

    // Starts recording (and drops what an earlier recording held); returns once samples flow.
    // On failure returns false and puts the reason into *error.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return running_; }

    // Sets the origin of the time line to now; returns it.
    TimePoint mark();
    TimePoint markTime() const { return mark_; }
    // Seconds from the mark to now.
    double elapsed() const;
    // Seconds from the mark to a moment on the steady clock.
    double secondsAt(TimePoint t) const;
    int sampleRate() const { return rate_; }
    // Seconds of recording available so far, measured from the mark (may be negative).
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
    void run();
    // Index range of samples between two times, clamped to what was recorded.
    std::pair<qsizetype, qsizetype> range(double from, double to) const;
    double windowRmsDb(const float *data, qsizetype count) const;

    QString source_;
    int rate_;
    pa_simple *stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};

    mutable std::mutex mutex_;
    QVector<float> data_;                 // mono mix
    TimePoint firstSample_{};             // moment the first recorded sample was rendered
    bool haveFirst_ = false;
    TimePoint mark_ = std::chrono::steady_clock::now();
};

} // namespace vododa::test
