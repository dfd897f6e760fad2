// Small fixtures shared by the tests of bell targets and ringing.
#pragma once

#include "playback/bellringer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vododa::test {

// Writes a file (creating its folders); executable adds the owner's execute bit.
void writeFile(const QString &path, const QByteArray &content = "x", bool executable = false);

// Records what the ringer asks of the bell engine.
class RecordingHost final : public RingHost {
public:
    int entryCount() const override { return count; }
    void markPlayed(int index) override { calls << QStringLiteral("mark %1").arg(index); }
    void armStopWatch(const QString &stoptime) override
    {
        calls << QStringLiteral("stopwatch [%1]").arg(stoptime);
    }
    void applyLockedVolume() override { calls << QStringLiteral("lockedvolume"); }

    int count = 5;
    QStringList calls;
};

} // namespace vododa::test
