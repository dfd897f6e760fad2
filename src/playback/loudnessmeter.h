// Measures a bell file's loudness (EBU R128 / ITU-R BS.1770 integrated loudness and true
// peak, with libebur128) on the decoded sound, decoded by libVLC exactly as the player decodes
// it (the same decoders and soundfont, 16-bit samples, one or two channels; a mono file is
// measured as heard on both loudspeakers of a stereo output). Nothing is played: libVLC's
// transcoder writes the decoded sound to a temporary WAV file without a clock, far faster than
// real time (libVLC's audio callbacks would be paced to real time), and the meter reads it.
//
// One meter measures one file at a time, on the thread that calls measure(), which waits for
// the end of the file. Long files are measured over their first longestSeconds of sound.
#pragma once

#include "core/loudness.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QTemporaryDir;
struct libvlc_instance_t;

namespace vododa {

class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    bool isReady() const { return vlc_ != nullptr; }
    // Empty where bell files can be measured; else why not, for the operator (the option of
    // evening out is greyed with it).
    static QString unavailableReason();

    enum class Outcome { Measured, Failed, Stopped };
    // Decodes and measures the file. Failed: it could not be decoded (no sound came out of
    // it); Stopped: stop was set (from another thread) before the end. A file of silence is
    // Measured, without a loudness.
    Outcome measure(const QString &path, LoudnessReading *reading,
                    const std::atomic<bool> *stop = nullptr);

    void setLongestSeconds(double seconds) { longest_ = seconds; }
    // Seconds of sound the last measurement went through.
    double lastSeconds() const { return lastSeconds_; }

private:
    // Decodes the file into a WAV file at wav.
    Outcome decode(const QString &path, const QString &wav, const std::atomic<bool> *stop);

    libvlc_instance_t *vlc_ = nullptr;
    std::unique_ptr<QTemporaryDir> scratch_;
    double longest_ = 300.0;
    double lastSeconds_ = 0.0;
};

} // namespace vododa
