// Whether a bell was heard, on Windows: the default output (the one Media Foundation and the
// MIDI synthesizer play into) is found through Core Audio, its mute switch and volume read,
// and what it plays recorded through a WASAPI loopback capture for the bell's first seconds.
//
// The listening runs on a thread of its own, started when a bell starts and told to end when
// its verdict is in: the bell never waits for it. The thread shares its state with the check
// through a shared block, so that a thread still inside a call of the audio service when its
// check is over ends on its own later, without touching the check again.
//
// An output that exists but cannot be recorded (an audio service without loopback capture)
// gives no verdict: the bell is counted as not judged, and the log says once why.
#include "playback/heardcheck.h"

#include "playback/soundblocks.h"
#include "playback/wincom.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/timetext.h"

#include <QMetaObject>

#include <windows.h>
// After windows.h, whose types they use:
#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vododa {

namespace {

// The loopback buffer: long enough for a busy machine to come back to it in time.
constexpr REFERENCE_TIME BufferHns = 2000000; // 200 ms
// How often the thread looks for new frames and for the end of its check.
constexpr auto PollInterval = std::chrono::milliseconds(10);
// How long closing a check waits for its thread to end before leaving it to end by itself.
constexpr auto JoinWait = std::chrono::milliseconds(250);

const GUID FloatSubtype = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID PcmSubtype = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The sample layout of the output's mix format; Kind::Float with bits 0 when unknown.
SampleLayout layoutOf(const WAVEFORMATEX &format)
{
    SampleLayout layout;
    layout.channels = format.nChannels;
    layout.rate = int(format.nSamplesPerSec);
    layout.frameBytes = format.nBlockAlign;
    layout.bits = format.wBitsPerSample;
    WORD tag = format.wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
        const auto &ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE &>(format);
        if (IsEqualGUID(ext.SubFormat, FloatSubtype))
            tag = WAVE_FORMAT_IEEE_FLOAT;
        else if (IsEqualGUID(ext.SubFormat, PcmSubtype))
            tag = WAVE_FORMAT_PCM;
        else
            tag = 0;
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT)
        layout.kind = SampleLayout::Kind::Float;
    else if (tag == WAVE_FORMAT_PCM)
        layout.kind = SampleLayout::Kind::Int;
    else
        layout.bits = 0;
    return layout;
}

QString hresultText(HRESULT hr)
{
    return QStringLiteral("0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
}

} // namespace

struct HeardCheck::Listening {
    // What the check and its thread share; the thread holds its own reference.
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        HeardCheck *owner = nullptr; // null once the check is over
        quint64 id = 0;
        bool decided = false;
        Verdict verdict = Verdict::NotJudged;
        Reason reason = Reason::None;
        int percent = 0;
        bool found = false;  // the output was found and can be listened to
        bool heard = false;  // enough sound came
        bool done = false;   // the thread has ended
        QString unavailable; // why the output cannot be recorded
        std::atomic<bool> stop{false};

        // Under the mutex: a verdict unless one is in.
        bool settle(Verdict v, Reason r, int p = 0)
        {
            if (decided)
                return false;
            decided = true;
            verdict = v;
            reason = r;
            percent = p;
            return true;
        }

        // Under the mutex: a verdict unless one is in, handed to the check's thread.
        void decide(Verdict v, Reason r, int p = 0)
        {
            if (!settle(v, r, p))
                return;
            if (HeardCheck *to = owner) {
                const quint64 which = id;
                QMetaObject::invokeMethod(
                    to, [to, which] { to->finish(which); }, Qt::QueuedConnection);
            }
        }
    };

    quint64 id;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    bool running = false;

    Listening(HeardCheck *owner, quint64 i)
        : id(i)
    {
        shared->owner = owner;
        shared->id = i;
        try {
            std::thread(&Listening::listen, shared).detach();
            running = true;
        } catch (const std::system_error &) {
            running = false;
        }
    }

    // Ends the check: its thread stops listening and no longer reports to the check. Waits a
    // short while for the thread, then leaves it to end by itself.
    void close()
    {
        std::unique_lock lock(shared->mutex);
        shared->owner = nullptr;
        shared->stop = true;
        shared->ended.wait_for(lock, JoinWait, [this] { return shared->done; });
    }

    static void listen(std::shared_ptr<Shared> s)
    {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        record(*s);
        if (SUCCEEDED(com))
            CoUninitialize();
        std::lock_guard lock(s->mutex);
        s->done = true;
        s->ended.notify_all();
    }

    static void decide(Shared &s, Verdict v, Reason r, int p = 0)
    {
        std::lock_guard lock(s.mutex);
        s.decide(v, r, p);
    }

    static void cannotRecord(Shared &s, const QString &why)
    {
        std::lock_guard lock(s.mutex);
        s.unavailable = why;
        s.decide(Verdict::NotJudged, Reason::None);
    }

    static void record(Shared &s)
    {
        Com<IMMDeviceEnumerator> devices;
        Com<IMMDevice> device;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void **>(&devices.p))) ||
            FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device.p))) {
            decide(s, Verdict::Silent, Reason::NoDevice);
            return;
        }

        // The output's own switch and volume, as the operator sets them.
        Com<IAudioEndpointVolume> volume;
        if (SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void **>(&volume.p)))) {
            BOOL muted = FALSE;
            if (SUCCEEDED(volume->GetMute(&muted)) && muted) {
                decide(s, Verdict::Silent, Reason::Muted);
                return;
            }
            float level = 1.0F;
            if (SUCCEEDED(volume->GetMasterVolumeLevelScalar(&level))) {
                const int percent = int(std::lround(100.0 * double(level)));
                if (percent < HeardCheck::audiblePercent) {
                    decide(s, Verdict::Silent, Reason::LowVolume, percent);
                    return;
                }
            }
        }

        Com<IAudioClient> client;
        HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void **>(&client.p));
        if (FAILED(hr)) {
            cannotRecord(s, QStringLiteral("无法打开输出设备（%1）").arg(hresultText(hr)));
            return;
        }
        WAVEFORMATEX *format = nullptr;
        hr = client->GetMixFormat(&format);
        if (FAILED(hr) || !format) {
            cannotRecord(s, QStringLiteral("无法读取输出格式（%1）").arg(hresultText(hr)));
            return;
        }
        const SampleLayout layout = layoutOf(*format);
        hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_LOOPBACK, BufferHns,
                                0, format, nullptr);
        CoTaskMemFree(format);
        SoundBlocks blocks(layout, HeardCheck::soundDb, HeardCheck::heardMs);
        if (!blocks.readable()) {
            cannotRecord(s, QStringLiteral("输出格式无法读取"));
            return;
        }
        Com<IAudioCaptureClient> capture;
        if (SUCCEEDED(hr))
            hr = client->GetService(__uuidof(IAudioCaptureClient),
                                    reinterpret_cast<void **>(&capture.p));
        if (SUCCEEDED(hr))
            hr = client->Start();
        if (FAILED(hr)) {
            cannotRecord(s, QStringLiteral("无法录取输出的声音（%1）").arg(hresultText(hr)));
            return;
        }
        {
            std::lock_guard lock(s.mutex);
            s.found = true;
        }

        // Until the check is over: every packet the output played is measured. An output
        // that plays nothing delivers no packets; one that went away fails the calls.
        while (!s.stop) {
            std::this_thread::sleep_for(PollInterval);
            UINT32 packet = 0;
            hr = capture->GetNextPacketSize(&packet);
            while (SUCCEEDED(hr) && packet > 0 && !s.stop) {
                BYTE *data = nullptr;
                UINT32 frames = 0;
                DWORD flags = 0;
                hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
                if (FAILED(hr))
                    break;
                const bool heard = (flags & AUDCLNT_BUFFERFLAGS_SILENT) ? blocks.feedSilence(frames)
                                                                        : blocks.feed(data, frames);
                capture->ReleaseBuffer(frames);
                if (heard) {
                    std::lock_guard lock(s.mutex);
                    s.heard = true;
                    s.decide(Verdict::Heard, Reason::None);
                }
                hr = capture->GetNextPacketSize(&packet);
            }
            if (FAILED(hr)) {
                decide(s, Verdict::Silent, Reason::NoDevice);
                break;
            }
            if (blocks.heard())
                break;
        }
        client->Stop();
    }
};

HeardCheck::HeardCheck(LogBook &log, const Clock &clock, QString server, QObject *parent)
    : QObject(parent)
    , log_(log)
    , clock_(clock)
    , server_(std::move(server))
    , day_(clock.now().date())
{
    window_.setSingleShot(true);
    connect(&window_, &QTimer::timeout, this, &HeardCheck::onWindowEnd);
}

HeardCheck::~HeardCheck()
{
    stopListening();
}

void HeardCheck::bellStarted(const QString &target, const QString &source)
{
    // A check still running for the bell before ends here: heard if it was, otherwise the
    // bell is counted without a verdict (it was replaced before its sound could be judged).
    if (listening_)
        settleNow(Verdict::NotJudged, Reason::None);

    const QDateTime now = clock_.now();
    if (now.date() != day_)
        dateChanged();
    ++played_;
    target_ = target;
    bellTime_ = timetext(now.time());
    bellAt_ =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));

    if (!judgeable(source)) {
        log_.dayFileNote(verdictText(Verdict::NotJudged, bellTime_, target_));
        emit judged(Verdict::NotJudged, Reason::None, QString());
        return;
    }
    listening_ = std::make_unique<Listening>(this, ++nextId_);
    if (!listening_->running) {
        settleNow(Verdict::NotJudged, Reason::None);
        return;
    }
    window_.start(windowMs_);
}

void HeardCheck::onWindowEnd()
{
    if (listening_)
        settleNow(Verdict::Silent, Reason::NoSound);
}

void HeardCheck::settleNow(Verdict verdict, Reason reason)
{
    Listening &l = *listening_;
    {
        std::lock_guard lock(l.shared->mutex);
        // Not even the output found in the window: a sound service that does not answer.
        if (reason == Reason::NoSound && !l.shared->found)
            reason = Reason::NoDevice;
        // A bell heard by now is heard, whatever ends its check.
        if (l.shared->heard)
            l.shared->settle(Verdict::Heard, Reason::None);
        else
            l.shared->settle(verdict, reason);
    }
    finish(l.id);
}

void HeardCheck::finish(quint64 id)
{
    if (!listening_ || listening_->id != id)
        return;
    Verdict verdict;
    Reason reason;
    int percent;
    QString unavailable;
    {
        std::lock_guard lock(listening_->shared->mutex);
        verdict = listening_->shared->verdict;
        reason = listening_->shared->reason;
        percent = listening_->shared->percent;
        unavailable = listening_->shared->unavailable;
    }
    stopListening();
    if (!unavailable.isEmpty() && !unavailableNoted_) {
        unavailableNoted_ = true;
        log_.note(
            QStringLiteral("无法监听声音输出：%1。铃声是否播出将不作判断。").arg(unavailable));
    }
    report(verdict, reason, percent);
}

void HeardCheck::stopListening()
{
    window_.stop();
    if (listening_) {
        listening_->close();
        listening_.reset();
    }
}

} // namespace vododa
