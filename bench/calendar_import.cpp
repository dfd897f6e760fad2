// How long a calendar import takes as it grows: 1,000, 10,000 and 100,000 events proposed
// against the store and stored (days apart: all taken), and the same counts overlapping one
// another (all refused, the clashes named). The events are given as read from a file, so the
// file reader's 4 MB limit does not cap the counts.
//   bench_calendar_import
#include "core/calendarimport.h"
#include "core/schoolcalendar.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace vododa;

namespace {

IcsRead daysOff(int count, bool overlapping)
{
    IcsRead read;
    read.ok = true;
    const QDate start(2030, 1, 1);
    for (int i = 0; i < count; ++i) {
        IcsEvent e;
        e.first = overlapping ? start.addDays(i % 300) : start.addDays(i);
        e.last = overlapping ? e.first.addDays(28) : e.first;
        e.summary = QStringLiteral("放假");
        read.events << e;
    }
    return read;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("%-8s %-12s %10s %10s %8s\n", "events", "kind", "propose", "store", "stored");
    for (const bool overlapping : {false, true}) {
        for (const int count : {1000, 10000, 100000}) {
            Store store(dir.filePath(QStringLiteral("data-%1-%2.dat").arg(count).arg(overlapping)));
            if (!store.prepare())
                return 1;
            SchoolCalendar calendar(store);
            QElapsedTimer clock;
            clock.start();
            const ImportProposal p = CalendarImport::propose(calendar, daysOff(count, overlapping));
            const qint64 proposed = clock.restart();
            const CalendarResult r = CalendarImport::confirm(calendar, p.items);
            const qint64 stored = clock.elapsed();
            std::printf("%-8d %-12s %8lld ms %8lld ms %8lld\n", count,
                        overlapping ? "overlapping" : "apart", static_cast<long long>(proposed),
                        static_cast<long long>(stored),
                        static_cast<long long>(r.ok ? store.calendarEntries().size() : 0));
        }
    }
    return 0;
}
