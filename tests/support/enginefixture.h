// A program folder in a temporary directory with bell.ini, a real data.dat, a virtual clock
// and the bell engine on it.
#pragma once

#include "engine/bellengine.h"
#include "core/logbook.h"
#include "core/settings.h"
#include "core/store.h"
#include "support/virtualclock.h"

#include <QTemporaryDir>
#include <memory>

namespace vododa::test {

// Records what the engine asks of the outside world.
struct RecordingSounder final : BellSounder {
    struct Call {
        QDateTime at;
        QString target, stoptime;
        int index, volume;
    };
    explicit RecordingSounder(const Clock &c) : clock(c) {}
    void ringbell(const QString &target, const QString &stoptime, int index, int volume) override
    {
        calls.append({clock.now(), target, stoptime, index, volume});
    }
    const Clock &clock;
    QList<Call> calls;
};

struct RecordingEndOfDay final : EndOfDayHandler {
    bool openShutdownCountdown() override
    {
        ++opened;
        return opens;
    }
    int opened = 0;
    bool opens = true; // whether a countdown comes up
};

struct RecordingZones final : ZoneSwitch {
    explicit RecordingZones(const Clock &c) : clock(c) {}
    void switchzones(const QString &mask) override { calls.append({clock.now(), mask}); }
    const Clock &clock;
    QList<QPair<QDateTime, QString>> calls;
};

class EngineFixture {
public:
    // The clock starts at the given local date and time.
    explicit EngineFixture(const QDateTime &start, const QString &plan = QStringLiteral("作息"));

    // Adds a bell point to the plan. weekdays: seven characters for Sunday … Saturday,
    // "1" for a day the bell plays ("0111110" = Monday to Friday).
    void addBell(const QString &time, const QString &target, const QString &endtime = QString(),
                 int volume = 100, const QString &weekdays = QStringLiteral("1111111"),
                 const QString &zones = QStringLiteral("10000000"), const QString &plan = QString());
    void addHoliday(const QString &name, const QString &from, const QString &to);
    // Creates the engine (after the bells are in place) and runs start-up's clock start.
    BellEngine &startEngine();

    QString folder() const { return dir.path(); }
    QStringList stateColumn() const; // the state cells of the grid's data rows
    QStringList logLines() const;

    QTemporaryDir dir;
    QString plan;
    VirtualClock clock;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Store> store;
    std::unique_ptr<LogBook> log;
    RecordingSounder sounder{clock};
    RecordingEndOfDay endOfDay;
    RecordingZones zones{clock};
    std::unique_ptr<BellEngine> engine;
};

// A local date and time (seconds resolution).
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0);

} // namespace vododa::test
