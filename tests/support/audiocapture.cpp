#include "support/audiocapture.h"

#include <QFile>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vododa::test {

namespace {
constexpr int Channels = 2;
constexpr int FragmentFrames = 441; // about 10 ms per read at 44.1 kHz
} // namespace

AudioCapture::AudioCapture(const QString &source, int sampleRate)
    : source_(source), rate_(sampleRate)
{
}

AudioCapture::~AudioCapture() { stop(); }

bool AudioCapture::start(QString *error)
{
    stop();
    {
        std::lock_guard lock(mutex_);
        data_.clear();
        haveFirst_ = false;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(rate_);
    spec.channels = Channels;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = FragmentFrames * Channels * sizeof(float);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    int err = 0;
    const QByteArray device = source_.toUtf8();
    stream_ = pa_simple_new(nullptr, "vododa-test-capture", PA_STREAM_RECORD, device.constData(),
                            "capture", &spec, nullptr, &attr, &err);
    if (!stream_) {
        if (error)
            *error = QStringLiteral("cannot record %1: %2").arg(source_, QString::fromUtf8(pa_strerror(err)));
        return false;
    }
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    // Wait until the first samples arrived, so that everything played after start() is kept.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex_);
            if (haveFirst_)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop();
    if (error)
        *error = QStringLiteral("no samples arrive from %1").arg(source_);
    return false;
}

void AudioCapture::stop()
{
    if (thread_.joinable()) {
        stopRequested_ = true;
        thread_.join();
    }
    if (stream_) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
    running_ = false;
}

void AudioCapture::run()
{
    std::vector<float> buffer(FragmentFrames * Channels);
    qint64 frames = 0;
    while (!stopRequested_) {
        int err = 0;
        if (pa_simple_read(stream_, buffer.data(), buffer.size() * sizeof(float), &err) < 0)
            break;
        const auto arrived = std::chrono::steady_clock::now();
        const pa_usec_t latency = pa_simple_get_latency(stream_, &err);
        frames += FragmentFrames;
        // The newest sample read was rendered `latency` before now; the first recorded sample
        // lies frames - 1 samples before it. Scheduling delays only make this estimate later,
        // so the earliest estimate seen is the best one.
        const auto estimate = arrived - std::chrono::microseconds(latency)
                              - std::chrono::nanoseconds(static_cast<qint64>((frames - 1) * 1e9 / rate_));
        std::lock_guard lock(mutex_);
        if (!haveFirst_ || estimate < firstSample_)
            firstSample_ = estimate;
        haveFirst_ = true;
        for (int i = 0; i < FragmentFrames; ++i)
            data_.append(0.5f * (buffer[i * Channels] + buffer[i * Channels + 1]));
    }
    running_ = false;
}

AudioCapture::TimePoint AudioCapture::mark()
{
    mark_ = std::chrono::steady_clock::now();
    return mark_;
}

double AudioCapture::elapsed() const { return secondsAt(std::chrono::steady_clock::now()); }

double AudioCapture::secondsAt(TimePoint t) const
{
    return std::chrono::duration<double>(t - mark_).count();
}

double AudioCapture::recordedUntil() const
{
    std::lock_guard lock(mutex_);
    if (!haveFirst_)
        return -1e9;
    return secondsAt(firstSample_) + double(data_.size()) / rate_;
}

std::pair<qsizetype, qsizetype> AudioCapture::range(double from, double to) const
{
    // Caller holds the mutex.
    if (!haveFirst_)
        return {0, 0};
    const double origin = secondsAt(firstSample_);
    auto index = [&](double t) {
        const double i = std::round((t - origin) * rate_);
        return static_cast<qsizetype>(std::clamp(i, 0.0, double(data_.size())));
    };
    const qsizetype a = index(from);
    const qsizetype b = index(to);
    return {a, std::max(a, b)};
}

double AudioCapture::windowRmsDb(const float *data, qsizetype count) const
{
    if (count <= 0)
        return SilenceDb;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i]) * data[i];
    const double rms = std::sqrt(sum / count);
    if (rms <= 0)
        return SilenceDb;
    return std::max(SilenceDb, 20.0 * std::log10(rms));
}

double AudioCapture::rmsDb(double from, double to) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    return windowRmsDb(data_.constData() + a, b - a);
}

double AudioCapture::peakWindowDb(double from, double to, double windowSec) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    double best = SilenceDb;
    for (qsizetype i = a; i < b; i += w / 2 + 1)
        best = std::max(best, windowRmsDb(data_.constData() + i, std::min(w, b - i)));
    return best;
}

std::optional<double> AudioCapture::onset(double thresholdDb, double after, double windowSec) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(after, 1e9);
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    for (qsizetype i = a; i + w <= b; i += w) {
        if (windowRmsDb(data_.constData() + i, w) > thresholdDb) {
            // Within the window, the first sample whose magnitude reaches the threshold
            // (as a peak level) marks the start.
            const float limit = float(std::pow(10.0, thresholdDb / 20.0));
            qsizetype k = i;
            while (k < i + w && std::fabs(data_[k]) < limit)
                ++k;
            return secondsAt(firstSample_) + double(k) / rate_;
        }
    }
    return std::nullopt;
}

std::optional<double> AudioCapture::lastSound(double thresholdDb, double after, double windowSec) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(after, 1e9);
    const qsizetype w = std::max<qsizetype>(1, qsizetype(windowSec * rate_));
    std::optional<double> last;
    for (qsizetype i = a; i + w <= b; i += w) {
        if (windowRmsDb(data_.constData() + i, w) > thresholdDb)
            last = secondsAt(firstSample_) + double(i + w) / rate_;
    }
    return last;
}

bool AudioCapture::silentBetween(double from, double to, double thresholdDb) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    const qsizetype w = std::max<qsizetype>(1, qsizetype(0.005 * rate_));
    for (qsizetype i = a; i < b; i += w) {
        if (windowRmsDb(data_.constData() + i, std::min(w, b - i)) > thresholdDb)
            return false;
    }
    return true;
}

double AudioCapture::toneDb(double freqHz, double from, double to) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    const qsizetype n = b - a;
    if (n <= 0)
        return SilenceDb;
    // Goertzel with a Hann window; the result is scaled so that a sine of RMS r reads r.
    const double omega = 2.0 * std::numbers::pi * freqHz / rate_;
    const double coeff = 2.0 * std::cos(omega);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / std::max<qsizetype>(1, n - 1));
        windowSum += hann;
        const double s = data_[a + i] * hann + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    const double amplitude = 2.0 * std::sqrt(std::max(0.0, power)) / windowSum;
    const double rms = amplitude / std::numbers::sqrt2;
    if (rms <= 0)
        return SilenceDb;
    return std::max(SilenceDb, 20.0 * std::log10(rms));
}

double AudioCapture::zeroCrossingFrequency(double from, double to) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    if (b - a < 2)
        return 0;
    int crossings = 0;
    qsizetype first = -1, last = -1;
    for (qsizetype i = a + 1; i < b; ++i) {
        if ((data_[i - 1] < 0) != (data_[i] < 0)) {
            ++crossings;
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) / 2.0 / (double(last - first) / rate_);
}

QVector<float> AudioCapture::samples(double from, double to) const
{
    std::lock_guard lock(mutex_);
    const auto [a, b] = range(from, to);
    return data_.mid(a, b - a);
}

bool AudioCapture::saveWav(const QString &path) const
{
    QVector<float> copy;
    {
        std::lock_guard lock(mutex_);
        copy = data_;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    auto le32 = [](quint32 v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        const char b[2] = {char(v & 0xff), char(v >> 8)};
        return QByteArray(b, 2);
    };
    const quint32 bytes = quint32(copy.size() * 2);
    QByteArray out = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1)
                     + le32(quint32(rate_)) + le32(quint32(rate_ * 2)) + le16(2) + le16(16) + "data"
                     + le32(bytes);
    out.reserve(out.size() + bytes);
    for (float f : copy) {
        const auto v = qint16(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f));
        out += le16(quint16(v));
    }
    return file.write(out) == out.size();
}

} // namespace vododa::test
