// The master speaker volume: one mixer, opened once, with the bounds of its speaker volume
// control and the control's current value.
#pragma once

#include "playback/mixer.h"

#include <QtGlobal>
#include <memory>

namespace vododa {

class clsVolume {
public:
    // Uses the given mixer; without one, the real mixer (the default PulseAudio sink).
    explicit clsVolume(std::unique_ptr<Mixer> mixer = nullptr);
    ~clsVolume();
    clsVolume(const clsVolume &) = delete;
    clsVolume &operator=(const clsVolume &) = delete;

    // Opens the mixer and locates the speaker volume control. prMixerErr is the result of
    // opening (0 = open). When the mixer opens but has no speaker control, prMixerErr still
    // reads 0, the bounds stay 0, reads give 0 and nothing is ever written.
    void meOpenMixer();

    qint32 prMixerErr() const { return mixerErr_; }
    qint32 prSpeakerMinVolume() const { return minVolume_; }
    qint32 prSpeakerMaxVolume() const { return maxVolume_; }
    bool hasSpeakerControl() const { return controlFound_; }

    // The control's current value; 0 when there is no control or the mixer refuses.
    quint32 prSpeakerVolume() const;
    // Writes the smaller of v and prSpeakerMaxVolume. A value below prSpeakerMinVolume is
    // passed on as it is (the mixer refuses what it cannot take). A refusal is ignored.
    void setPrSpeakerVolume(qint64 v);

private:
    std::unique_ptr<Mixer> mixer_;
    bool opened_ = false;
    bool controlFound_ = false;
    qint32 mixerErr_ = 0;
    qint32 minVolume_ = 0;
    qint32 maxVolume_ = 0;
};

} // namespace vododa
