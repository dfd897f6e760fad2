/*
 * Wraps one Mixer, either the one given or the platform's own. meOpenMixer opens it and records
 * the speaker control's bounds. Reads and writes pass through only when both the open and the
 * control search succeeded.
 */
#include "playback/clsvolume.h"

#ifdef Q_OS_WIN
#include "playback/winmixer.h"
#endif

#include <algorithm>

namespace vododa {

#ifdef Q_OS_WIN
using SystemMixer = WinMixer;
#else
using SystemMixer = PulseMixer;
#endif

clsVolume::clsVolume(std::unique_ptr<Mixer> mixer)
    : mixer_(mixer ? std::move(mixer) : std::make_unique<SystemMixer>())
{
}

clsVolume::~clsVolume() = default;

void clsVolume::meOpenMixer()
{
    // These are reset first, so a failed reopen keeps no bounds or control from an earlier open.
    controlFound_ = false;
    minVolume_ = 0;
    maxVolume_ = 0;
    mixerErr_ = mixer_->open();
    opened_ = mixerErr_ == 0;
    if (!opened_)
        return;
    qint32 lo = 0;
    qint32 hi = 0;
    if (mixer_->findSpeakerControl(&lo, &hi)) {
        controlFound_ = true;
        minVolume_ = lo;
        maxVolume_ = hi;
    }
}

quint32 clsVolume::prSpeakerVolume() const
{
    if (!opened_ || !controlFound_)
        return 0;
    quint32 value = 0;
    if (!mixer_->readVolume(&value))
        return 0;
    return value;
}

void clsVolume::setPrSpeakerVolume(qint64 v)
{
    if (!opened_ || !controlFound_)
        return;
    // Only the upper bound is applied: with a max of 100, writing 150 sends 100.
    mixer_->writeVolume(std::min<qint64>(v, maxVolume_));
}

} // namespace vododa
