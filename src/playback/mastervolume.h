// Master-volume control: starting and stopping it, the slider scale, the lock, and the state
// of the control panel's volume slider (Slider1), lock box (Check1, "锁定") and their frame
// (Frame6, "主音量"). The panel mirrors the state kept here and reports the operator's moves
// of the slider and clicks of the lock box back; everything works without a window.
#pragma once

#include "playback/clsvolume.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace vododa {

class AppSettings;
class LogBook;

class MasterVolume : public QObject {
    Q_OBJECT
public:
    using MixerFactory = std::function<std::unique_ptr<Mixer>()>;

    // Slider positions: 0 (top, loud) to 32 (bottom), small step 1, large step 5.
    static constexpr int sliderMinimum = 0;
    static constexpr int sliderMaximum = 32;
    static constexpr int sliderSmallStep = 1;
    static constexpr int sliderLargeStep = 5;

    // Display modes of the slider and the lock box.
    enum Mode { Unlocked = 1, Locked = 2, Disabled = 3 };

    // Mixer value for slider position p: 66000 - 2000 * p (the mixer limits it to its maximum).
    static qint64 volumeForPosition(int p);
    // Slider position for mixer value v: 33 - v / 2000 (whole division), limited to 0 … 32.
    static int positionForVolume(qint64 v);

    // mixers: makes the mixer for each start of volume control; without one, the real mixer.
    MasterVolume(AppSettings &settings, LogBook &log, MixerFactory mixers = nullptr,
                 QObject *parent = nullptr);
    ~MasterVolume() override;

    // The set-up of a newly created control panel: the slider and the lock box start from
    // their initial state, volume control counts as off, then it is started when "volumecon"
    // reads as 1 and stopped otherwise.
    void panelCreated();

    // Starts (true) or stops (false) volume control; true when the state changed.
    bool setvolumecontrol(bool on);
    // Shows mode 1 (unlocked), 2 (locked) or 3 (disabled) on the slider and the lock box.
    // Setting the lock box's value here is not an operator's click.
    void showvolumestate(int mode);
    // Before a bell: when volume control is on and the volume is locked, sets the master
    // volume again to the level of the slider's position.
    void applylockedvolume();
    // Releases the mixer for good (the program ends); the display is left as it is.
    void release();

    // The operator moved the slider to position p (only the panel's own user moves; putting
    // the slider somewhere from here is not a move). Ignored while the slider is disabled.
    void sliderMoved(int p);
    // The operator clicked the lock box, which is now checked or not. Ignored while the box
    // is disabled.
    void lockClicked(bool checked);

    // Process-wide state.
    clsVolume *mastervolume() const { return mastervolume_.get(); }
    bool volumeon() const { return volumeon_; }
    bool volumelocked() const { return volumelocked_; }

    // What the panel shows.
    int mode() const { return mode_; }
    int sliderPosition() const { return sliderPosition_; }
    bool sliderEnabled() const { return sliderEnabled_; }
    bool checkEnabled() const { return checkEnabled_; }
    bool checkChecked() const { return checkChecked_; }
    QString frameToolTip() const { return frameToolTip_; }
    QString checkToolTip() const { return checkToolTip_; }
    QString sliderToolTip() const { return sliderToolTip_; }

signals:
    // The panel's view of the volume (position, enabled states, check, tooltips) changed.
    void changed();

private:
    void putSlider(int p);
    void resetView();

    AppSettings &settings_;
    LogBook &log_;
    MixerFactory mixers_;

    std::unique_ptr<clsVolume> mastervolume_;
    bool volumeon_ = false;
    bool volumelocked_ = false;

    int mode_ = 0;
    int sliderPosition_ = 0;
    bool sliderEnabled_ = true;
    bool checkEnabled_ = true;
    bool checkChecked_ = false;
    QString frameToolTip_;
    QString checkToolTip_;
    QString sliderToolTip_;
};

} // namespace vododa
