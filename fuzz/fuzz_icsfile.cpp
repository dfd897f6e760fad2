// School calendars (.ics) published by authorities or written by other programs: a file is
// read whole or refused with a reason, every event read holds real whole days, this program's
// own text of those days reads back as the same days and names, and the import's proposal
// never breaks on what the reader let through.
#include "fuzzsupport.h"

#include "core/calendarimport.h"
#include "core/icsfile.h"
#include "core/schoolcalendar.h"
#include "core/store.h"

#include <memory>

using namespace vododa;

namespace {

SchoolCalendar &calendar()
{
    static std::unique_ptr<Store> store;
    static std::unique_ptr<SchoolCalendar> cal;
    if (!cal) {
        store = std::make_unique<Store>(fuzzsupport::scratch() + QStringLiteral("/data.dat"));
        if (!store->prepare())
            fuzzsupport::broken("a new store cannot be prepared");
        cal = std::make_unique<SchoolCalendar>(*store);
    }
    return *cal;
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
    const IcsRead r = IcsFile::parse(bytes);
    FUZZ_CHECK(r.ok != !r.error.isEmpty(), r.error);
    if (!r.ok)
        return 0;

    // Every event as a day off named by its summary; those the calendar would store are
    // written out and read back.
    QList<CalendarEntry> entries;
    for (const IcsEvent &e : r.events) {
        FUZZ_CHECK(e.first.isValid() && e.last.isValid() && e.first <= e.last, e.summary);
        CalendarEntry entry;
        entry.first = e.first;
        entry.last = e.last;
        entry.name = e.summary.trimmed();
        if (calendar().check(entry).isEmpty())
            entries << entry;
    }
    // (A file of no events at all is refused, and rightly.)
    const IcsRead back =
        entries.isEmpty() ? IcsRead{true, {}, {}, 0} : IcsFile::parse(IcsFile::text(entries));
    FUZZ_CHECK(back.ok, back.error);
    FUZZ_CHECK(back.events.size() == entries.size(), QString());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const IcsEvent &e = back.events[i];
        FUZZ_CHECK(e.first == entries[i].first && e.last == entries[i].last, e.summary);
        FUZZ_CHECK(e.summary == entries[i].name, e.summary);
    }

    const ImportProposal proposal = CalendarImport::propose(calendar(), r);
    FUZZ_CHECK(proposal.ok, proposal.error);
    FUZZ_CHECK(proposal.items.size() == r.events.size(), QString());
    CalendarImport::toStore(proposal.items);
    return 0;
}
