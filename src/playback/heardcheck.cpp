#include "playback/heardcheck.h"

#include "playback/soundblocks.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/timetext.h"

#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <cmath>
#include <unistd.h>

namespace vododa {

namespace {

constexpr int SampleRate = 16000;
constexpr int BlockSamples = SampleRate / 50; // 20 ms

// The name the player gives its PulseAudio stream.
constexpr const char *PlayerStreamName = "bell";

// Holds a threaded main loop's lock (a loop that could not be made has none).
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : loop_(loop)
    {
        if (loop_)
            pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock()
    {
        if (loop_)
            pa_threaded_mainloop_unlock(loop_);
    }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

} // namespace

// One bell's listening: its own threaded main loop, connection and record stream. Everything
// below runs on the loop's thread (under its lock) except construction and close().
struct HeardCheck::Listening {
    HeardCheck *owner;
    quint64 id;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;

    bool running = false;
    bool connected = false; // the sound server answered
    // The verdict, once there is one; finish() collects it on the owner's thread.
    bool decided = false;
    Verdict verdict = Verdict::NotJudged;
    Reason reason = Reason::None;
    int percent = 0;
    bool sinkGiven = false;
    uint32_t playerInput = PA_INVALID_INDEX;
    uint32_t playerSink = PA_INVALID_INDEX;
    QByteArray monitor;

    SoundBlocks blocks{SampleLayout{SampleLayout::Kind::Float, 32, 1, SampleRate},
                       HeardCheck::soundDb, HeardCheck::heardMs};

    Listening(HeardCheck *o, quint64 i, const QString &server)
        : owner(o)
        , id(i)
    {
        loop = pa_threaded_mainloop_new();
        if (!loop)
            return;
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "vododa-heard");
        if (!context)
            return;
        pa_context_set_state_callback(context, &Listening::onContextState, this);
        const QByteArray address = server.toUtf8();
        if (pa_context_connect(context, address.isEmpty() ? nullptr : address.constData(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        running = pa_threaded_mainloop_start(loop) == 0;
    }

    // Under the loop's lock (or before the loop runs): a verdict unless one is in.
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

    // Ends the loop and lets go of the connection; no callback runs afterwards.
    void close()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // On the loop's thread: settles the verdict and hands it to the owner's thread.
    void decide(Verdict v, Reason r, int p = 0)
    {
        if (!settle(v, r, p))
            return;
        HeardCheck *to = owner;
        const quint64 which = id;
        QMetaObject::invokeMethod(
            to, [to, which] { to->finish(which); }, Qt::QueuedConnection);
    }

    static void onContextState(pa_context *c, void *self)
    {
        auto *l = static_cast<Listening *>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            l->connected = true;
            // The output the player's own stream goes to; the server's default output when
            // that stream is not there (yet).
            if (pa_operation *op =
                    pa_context_get_sink_input_info_list(c, &Listening::onSinkInput, l))
                pa_operation_unref(op);
            else
                l->decide(Verdict::Silent, Reason::NoDevice);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            l->decide(Verdict::Silent, Reason::NoDevice);
            break;
        default:
            break;
        }
    }

    static void onSinkInput(pa_context *c, const pa_sink_input_info *info, int eol, void *self)
    {
        auto *l = static_cast<Listening *>(self);
        if (info && eol == 0) {
            const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (pid && QByteArray(pid).toLongLong() == qint64(::getpid()) && info->name &&
                qstrcmp(info->name, PlayerStreamName) == 0 &&
                (l->playerInput == PA_INVALID_INDEX || info->index > l->playerInput)) {
                l->playerInput = info->index;
                l->playerSink = info->sink;
            }
            return;
        }
        pa_operation *op = l->playerSink != PA_INVALID_INDEX
            ? pa_context_get_sink_info_by_index(c, l->playerSink, &Listening::onSink, l)
            : pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", &Listening::onSink, l);
        if (op)
            pa_operation_unref(op);
        else
            l->decide(Verdict::Silent, Reason::NoDevice);
    }

    static void onSink(pa_context *c, const pa_sink_info *info, int eol, void *self)
    {
        auto *l = static_cast<Listening *>(self);
        if (info && eol == 0) {
            l->sinkGiven = true;
            const int percent =
                int(std::lround(100.0 * pa_cvolume_max(&info->volume) / PA_VOLUME_NORM));
            if (info->mute)
                l->decide(Verdict::Silent, Reason::Muted);
            else if (percent < HeardCheck::audiblePercent)
                l->decide(Verdict::Silent, Reason::LowVolume, percent);
            else if (info->monitor_source_name)
                l->monitor = info->monitor_source_name;
            return;
        }
        if (!l->sinkGiven) {
            l->decide(Verdict::Silent, Reason::NoDevice);
            return;
        }
        if (l->decided || l->monitor.isEmpty())
            return;
        l->record(c);
    }

    void record(pa_context *c)
    {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = SampleRate;
        spec.channels = 1;
        stream = pa_stream_new(c, "heard-check", &spec, nullptr);
        if (!stream) {
            decide(Verdict::Silent, Reason::NoDevice);
            return;
        }
        pa_stream_set_state_callback(stream, &Listening::onStreamState, this);
        pa_stream_set_read_callback(stream, &Listening::onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(BlockSamples * sizeof(float));
        // Listening must not keep a sleeping output awake, nor follow the recording to
        // another source (a microphone) when this output goes away.
        const auto flags = pa_stream_flags_t(PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND |
                                             PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream, monitor.constData(), &attr, flags) < 0)
            decide(Verdict::Silent, Reason::NoDevice);
    }

    static void onStreamState(pa_stream *s, void *self)
    {
        auto *l = static_cast<Listening *>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        // The output (and with it its monitor) went away.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            l->decide(Verdict::Silent, Reason::NoDevice);
    }

    static void onRead(pa_stream *s, size_t, void *self)
    {
        auto *l = static_cast<Listening *>(self);
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0)
                return;
            if (bytes == 0)
                break;
            if (data && l->blocks.feed(data, bytes / sizeof(float)))
                l->decide(Verdict::Heard, Reason::None);
            pa_stream_drop(s);
        }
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
    listening_ = std::make_unique<Listening>(this, ++nextId_, server_);
    if (!listening_->running) {
        // No sound server to speak to: nothing can reach an output.
        listening_->settle(Verdict::Silent, Reason::NoDevice);
        finish(listening_->id);
        return;
    }
    window_.start(windowMs_);
}

void HeardCheck::onWindowEnd()
{
    // Nothing heard in the window. An output that could not even be found in that time
    // (a sound server that does not answer) counts as no output.
    if (listening_)
        settleNow(Verdict::Silent, Reason::NoSound);
}

void HeardCheck::settleNow(Verdict verdict, Reason reason)
{
    Listening &l = *listening_;
    {
        LoopLock lock(l.loop);
        if (reason == Reason::NoSound && !l.connected)
            reason = Reason::NoDevice;
        // A bell heard by now is heard, whatever ends its check.
        if (l.blocks.heard())
            l.settle(Verdict::Heard, Reason::None);
        else
            l.settle(verdict, reason);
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
    {
        LoopLock lock(listening_->loop);
        verdict = listening_->verdict;
        reason = listening_->reason;
        percent = listening_->percent;
    }
    stopListening();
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
