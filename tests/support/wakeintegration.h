// A desktop that records the wake alarms asked of it, and may say it cannot set one or refuse
// a time. Everything else is done by nothing.
#pragma once

#include "core/systemintegration.h"

#include <QList>

namespace vododa::test {

struct WakeIntegration final : SystemIntegration {
    void setautorun() override { }
    QString clearautorun() override { return QString(); }
    void setsilentsounds() override { }
    bool canSilenceSounds() const override { return false; }
    bool canAutoLogon() const override { return false; }
    QString setautologon(const QString &) override { return QString(); }
    QString getloginuser() const override { return QString(); }
    void requestPower(PowerAction action, PowerAnswered answered) override
    {
        journal << (action == PowerAction::PowerOff ? QStringLiteral("poweroff")
                                                    : QStringLiteral("restart"));
        answered({PowerAnswer::WrittenDown, QString()});
    }

    QString wakeAlarmUnavailable() const override { return unavailable; }
    QString setwakealarm(const QDateTime &at) override
    {
        alarms << at;
        journal << (at.isValid() ? at.toString(Qt::ISODate) : QStringLiteral("clear"));
        return refusal;
    }

    QString unavailable; // the reason this desktop gives; empty: it can
    QString refusal;     // what a call answers; empty: accepted
    QList<QDateTime> alarms;
    QStringList journal; // the alarms and power-offs in order
};

} // namespace vododa::test
