// Keeps the computer awake from the moment today's table has a bell still to come until the
// day's last bell has rung and stopped: the system's "don't sleep" locks are held meanwhile and
// given back after the last bell, on a day off, when the option is off and at quit, so that the
// power-off after the last bell, the wake alarm and the desktop's own sleep at night work as
// before. A pause keeps them: a pause is lifted by hand and expects the PC awake.
#pragma once

#include "core/awakeholder.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vododa {

class BellEngine;

class AwakeKeeper : public QObject {
    Q_OBJECT
public:
    // sounding: whether a bell sounds now (the player plays).
    AwakeKeeper(BellEngine &engine, AwakeHolder &holder, std::function<bool()> sounding,
                QObject *parent = nullptr);
    ~AwakeKeeper() override;

    // The option "有铃声时不让电脑睡眠".
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    // Decides again (the engine's clock calls it every second; a table change too).
    void update();
    // Gives the locks back for good (the program quits).
    void finish();

    // The reason the system is shown while bells are due, empty when none is: "今天还有 3 个
    // 铃声，最后一个在 16:30:00".
    QString reason() const;

private:
    BellEngine &engine_;
    AwakeHolder &holder_;
    std::function<bool()> sounding_;
    bool enabled_ = true;
    bool finished_ = false;
    QString held_; // the reason the locks were last taken with; empty: released
};

} // namespace vododa
