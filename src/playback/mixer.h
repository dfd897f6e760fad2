// The master speaker volume of the PC as the volume class needs it: open the sound service,
// find the speaker volume control with its bounds, read and write one value for all channels.
// The real mixer is the default output (sink) of the PulseAudio server; it works unchanged on
// PipeWire desktops, whose pipewire-pulse speaks the same protocol.
#pragma once

#include <QString>
#include <QtGlobal>

struct pa_mainloop;
struct pa_context;
struct pa_operation;

namespace vododa {

class Mixer {
public:
    virtual ~Mixer() = default;

    // Connects to the sound service. 0 when connected, otherwise a non-zero error code.
    virtual int open() = 0;
    // Locates the speaker volume control and gives its bounds. false when there is none.
    virtual bool findSpeakerControl(qint32 *minVolume, qint32 *maxVolume) = 0;
    // The control's current value, one value for all channels. false when refused.
    virtual bool readVolume(quint32 *value) = 0;
    // Sets every channel of the control to value. false when refused (also for a value
    // the control cannot take, such as a negative one).
    virtual bool writeVolume(qint64 value) = 0;
};

// The default sink of the PulseAudio server. Every call is bounded by a timeout, so that a
// sound server that is missing or does not answer never holds up the bells: the call then
// fails and the connection is dropped. A connection lost after a successful open (the sound
// server restarted) is made again by the next read or write, within the same timeout.
//
// The speaker control is the server's current default sink, looked up anew by each read and
// write, so the volume follows the output that sound actually goes to. Its bounds are 0
// (silent) and PA_VOLUME_NORM = 65536 (full volume without software amplification). A read
// gives the average over the sink's channels; a write sets all channels to the one value.
class PulseMixer final : public Mixer {
public:
    // server: a PulseAudio server address ("unix:/path"); empty uses the client's default
    // (PULSE_SERVER, client.conf, the user's socket). The server is never started on demand.
    explicit PulseMixer(QString server = QString(), int timeoutMs = 2000);
    ~PulseMixer() override;
    PulseMixer(const PulseMixer &) = delete;
    PulseMixer &operator=(const PulseMixer &) = delete;

    int open() override;
    bool findSpeakerControl(qint32 *minVolume, qint32 *maxVolume) override;
    bool readVolume(quint32 *value) override;
    bool writeVolume(qint64 value) override;

    int timeoutMs() const { return timeoutMs_; }

private:
    struct Deadline;
    struct SinkReply;

    int connectContext(const Deadline &deadline);
    void disconnectContext();
    bool ensureConnected(const Deadline &deadline);
    template <typename Done>
    bool iterateUntil(const Deadline &deadline, Done done);
    bool waitOperation(pa_operation *op, const Deadline &deadline);
    bool defaultSink(SinkReply *reply, const Deadline &deadline);

    QString server_;
    int timeoutMs_;
    bool opened_ = false;
    pa_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
};

} // namespace vododa
