/*
 * Keeps the master-volume state and the panel's view of it, driving a clsVolume made from the
 * mixer factory. setvolumecontrol opens and closes the mixer and picks the lock mode from the
 * settings. showvolumestate sets the enabled states, check and tooltips for a mode and emits
 * changed. The operator's slider moves and lock clicks pass through sliderMoved and lockClicked,
 * which act only while their control is enabled.
 */
#include "playback/mastervolume.h"

#include "core/logbook.h"
#include "core/settings.h"

#include <algorithm>

namespace vododa {

namespace {

const QString kSection = QStringLiteral("cs");

} // namespace

qint64 MasterVolume::volumeForPosition(int p)
{
    // Position 0 gives 66000 and each step down takes 2000 away: position 32 gives 2000.
    return 66000 - 2000 * static_cast<qint64>(p);
}

int MasterVolume::positionForVolume(qint64 v)
{
    // For example 65535 / 2000 is 32, giving position 1; a volume of 0 gives 33, limited to 32;
    // volumes above 66000 give negative positions, limited to 0.
    const qint64 p = 33 - v / 2000;
    return static_cast<int>(std::clamp<qint64>(p, sliderMinimum, sliderMaximum));
}

MasterVolume::MasterVolume(AppSettings &settings, LogBook &log, MixerFactory mixers, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , log_(log)
    , mixers_(std::move(mixers))
{
}

MasterVolume::~MasterVolume() = default;

void MasterVolume::resetView()
{
    // Mode 0 is none of the three display modes; it holds until showvolumestate runs.
    mode_ = 0;
    sliderPosition_ = 0;
    sliderEnabled_ = true;
    checkEnabled_ = true;
    checkChecked_ = false;
    frameToolTip_.clear();
    checkToolTip_.clear();
    sliderToolTip_.clear();
}

void MasterVolume::panelCreated()
{
    resetView();
    // Counted as off first, so a setting of 1 always opens a new mixer instead of being ignored as
    // already on.
    volumeon_ = false;
    setvolumecontrol(settings_.ini().numericflag(kSection, QStringLiteral("volumecon")));
    emit changed();
}

void MasterVolume::putSlider(int p)
{
    sliderPosition_ = std::clamp(p, sliderMinimum, sliderMaximum);
}

bool MasterVolume::setvolumecontrol(bool on)
{
    // Stopping reports a change only when control was on; the display shows disabled either way.
    if (!on) {
        showvolumestate(Disabled);
        if (!volumeon_) {
            mastervolume_.reset(); // an object left by a failed start
            return false;
        }
        mastervolume_.reset();
        volumeon_ = false;
        return true;
    }

    if (volumeon_)
        return false;

    mastervolume_.reset(); // one mixer connection at a time
    // Without a factory a null pointer is passed to clsVolume.
    mastervolume_ = std::make_unique<clsVolume>(mixers_ ? mixers_() : nullptr);
    mastervolume_->meOpenMixer();
    if (mastervolume_->prMixerErr() != 0) {
        volumeon_ = false;
        showvolumestate(Disabled);
        log_.note(QStringLiteral("未能取得音量控制，已禁用!"));
        return false;
    }

    IniFile &ini = settings_.ini();
    if (!ini.numericflag(kSection, QStringLiteral("lockvol"))) {
        volumelocked_ = false;
        putSlider(positionForVolume(mastervolume_->prSpeakerVolume()));
        showvolumestate(Unlocked);
    } else {
        // The locked level is a whole number of 2000-unit steps. When it is empty or not a
        // whole number, the master volume is left as it is and locked at the slider position
        // that shows it.
        bool whole = false;
        // For example "30" sets 60000, which positionForVolume shows at position 3, and
        // volumeForPosition(3) gives 60000 back.
        const int steps = ini.readini(kSection, QStringLiteral("volume")).trimmed().toInt(&whole);
        if (whole)
            mastervolume_->setPrSpeakerVolume(2000 * static_cast<qint64>(steps));
        volumelocked_ = true;
        putSlider(positionForVolume(mastervolume_->prSpeakerVolume()));
        showvolumestate(Locked);
    }
    volumeon_ = true;
    return true;
}

void MasterVolume::showvolumestate(int mode)
{
    const QString disabled = QStringLiteral("已禁用");
    switch (mode) {
    case Unlocked:
        checkEnabled_ = true;
        checkChecked_ = false;
        sliderEnabled_ = true;
        frameToolTip_.clear();
        checkToolTip_ = QStringLiteral("锁定系统主音量");
        sliderToolTip_.clear();
        break;
    case Locked:
        checkEnabled_ = true;
        checkChecked_ = true;
        sliderEnabled_ = false;
        frameToolTip_.clear();
        checkToolTip_ = QStringLiteral("系统主音量已锁定");
        sliderToolTip_.clear();
        break;
    case Disabled:
        checkEnabled_ = false; // the box keeps its value
        sliderEnabled_ = false;
        frameToolTip_ = disabled;
        checkToolTip_ = disabled;
        sliderToolTip_ = disabled;
        break;
    // An unknown mode changes nothing and emits nothing.
    default:
        return;
    }
    mode_ = mode;
    emit changed();
}

void MasterVolume::applylockedvolume()
{
    // Uses the slider's position rather than a stored level, so the lock holds whatever position
    // the slider had when it was locked.
    if (volumeon_ && volumelocked_ && mastervolume_)
        mastervolume_->setPrSpeakerVolume(volumeForPosition(sliderPosition_));
}

void MasterVolume::release()
{
    mastervolume_.reset();
    volumeon_ = false;
}

void MasterVolume::sliderMoved(int p)
{
    if (!sliderEnabled_)
        return;
    putSlider(p);
    if (mastervolume_)
        mastervolume_->setPrSpeakerVolume(volumeForPosition(sliderPosition_));
    emit changed();
}

void MasterVolume::lockClicked(bool checked)
{
    if (!checkEnabled_)
        return;
    IniFile &ini = settings_.ini();
    if (checked) {
        // The master volume stays; the slider's position is the locked level from now on.
        showvolumestate(Locked);
        volumelocked_ = true;
        ini.writeini(kSection, QStringLiteral("lockvol"), QStringLiteral("1"));
    } else {
        // On unlocking, the slider moves to show the current master volume; without a mixer it
        // shows the value for 0, position 32.
        putSlider(positionForVolume(mastervolume_ ? mastervolume_->prSpeakerVolume() : 0));
        showvolumestate(Unlocked);
        volumelocked_ = false;
        ini.writeini(kSection, QStringLiteral("lockvol"), QStringLiteral("0"));
    }
}

} // namespace vododa
