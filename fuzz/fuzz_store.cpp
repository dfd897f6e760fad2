// The store data.dat as found on a PC: damaged, cut short, another program's database, or
// ours with odd rows. Preparing it either refuses the file, leaving it byte for byte as it
// was, or every read of plans, points, holidays and calendar entries completes.
#include "fuzzsupport.h"

#include "core/store.h"

#include <QFile>

using namespace vododa;

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void readAll(Store &store)
{
    const QStringList plans = store.plans();
    for (qsizetype i = 0; i < plans.size() && i < 16; ++i) {
        store.planExists(plans[i]);
        for (const BellRow &row : store.planPoints(plans[i]))
            store.pointsAtTime(plans[i], row.playtime);
        for (int weekday = 0; weekday <= 8; ++weekday)
            store.todaysBells(plans[i], weekday);
    }
    store.holidays();
    store.holidaysByDate();
    for (const CalendarEntry &e : store.calendarEntries())
        FUZZ_CHECK(e.first.isValid() && e.last.isValid() && e.first <= e.last, e.name);
    store.calendarEntriesBetween(QDate(2026, 1, 1), QDate(2026, 12, 31));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytesOf(data, size);
    const QString path = fuzzsupport::put(QStringLiteral("data.dat"), bytes);
    // What an input before left beside the file (a journal, a write-ahead log) goes first.
    for (const char *beside : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(beside));
    {
        Store readOnly(path);
        readOnly.setBusyWait(0);
        if (readOnly.prepare(nullptr, Store::Access::ReadOnly))
            readAll(readOnly);
        FUZZ_CHECK(contents(path) == bytes, QStringLiteral("read-only store changed"));
    }
    {
        Store store(path);
        store.setBusyWait(0);
        QString why;
        if (store.prepare(&why)) {
            readAll(store);
        } else {
            FUZZ_CHECK(!why.isEmpty(), QString());
            FUZZ_CHECK(contents(path) == bytes, why);
        }
    }
    return 0;
}
