// The control panel "controlform": quick bells, file, folder and stop, the master-volume
// slider and lock, the management buttons, the relay boxes and always-on-top.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class QSlider;

namespace vododa {

class AppSettings;
class MasterVolume;

// What the panel asks of the rest of the program.
struct PanelHooks {
    // requestbell(target, stoptime, index, volume, zones) of the bell clock.
    std::function<void(const QString &, const QString &, int, int, const QString &)> requestbell;
    std::function<void(const QString &)> switchzones;
    std::function<bool()> isPlaying; // the media player reports playing
    std::function<void()> stopPlayer;
    // The folder browser: opens on the folder chosen last and remembers the new one; returns
    // a path ending in the separator, or empty when cancelled.
    std::function<QString(QWidget *)> choosefolder;
    // The measured loudness shown beside a quick bell's target ("−18.2 LUFS"); may be empty.
    std::function<QString(const QString &target)> loudness;
};

class ControlPanel : public QDialog {
    Q_OBJECT
public:
    // Creating the panel runs its set-up, which starts master-volume control.
    ControlPanel(AppSettings &settings, MasterVolume &volume, PanelHooks hooks,
                 QWidget *parent = nullptr);

    // The captions of the ten quick-bell buttons from the quick bells' names.
    void getcommandname();
    // The quick-bell buttons' tips: each bell's file and its measured loudness.
    void showLoudness();
    // The zone mask of the relay boxes (Check2 first).
    QString getjd() const;

signals:
    void planManagerRequested();
    void settingsRequested(int page);
    void calendarRequested();

private:
    void quickBell(int n);
    void playFile();
    void playFolder();
    void selectAllRelays();
    void showVolume();
    void setOnTop(bool on);

    AppSettings &settings_;
    MasterVolume &volume_;
    PanelHooks hooks_;
    QPushButton *bells_[10] = {};
    QCheckBox *relays_[8] = {};
    QCheckBox *allRelays_ = nullptr;
    QSlider *slider_ = nullptr;
    QCheckBox *lock_ = nullptr;
    QWidget *volumeFrame_ = nullptr;
    bool showingVolume_ = false;
};

} // namespace vododa
