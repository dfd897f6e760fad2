// A small program folder in a temporary directory, written from short texts: bell.ini naming
// the active plan, and a data.dat with the plans, bells, holidays and calendar entries given.
//   bell      "PLAN|H:MM:SS|TARGET|WEEKDAYS"  (WEEKDAYS: seven 0/1 for Sunday … Saturday)
//   holiday   "NAME|M月D日|M月D日"
//   calendar  "YYYY-MM-DD|YYYY-MM-DD|KIND|WEEKDAY|PLAN|NAME"  (KIND: off, workday, special)
#pragma once

#include "core/schoolcalendar.h"
#include "core/settings.h"
#include "core/store.h"

#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace vododa::test {

struct BellFolder {
    BellFolder(const QString &activePlan, const QStringList &bells,
               const QStringList &holidays = {}, const QStringList &calendar = {})
    {
        AppSettings settings(dir.path());
        settings.ensureDefaultIni();
        settings.ini().writeini(QStringLiteral("当前计划"), QStringLiteral("name"), activePlan);
        Store store(settings.storePath());
        if (!store.prepare())
            qFatal("store");
        QSet<QString> plans;
        for (const QString &text : bells) {
            const QStringList f = text.split(QLatin1Char('|'));
            if (!plans.contains(f.at(0))) {
                plans.insert(f.at(0));
                store.addPlan(f.at(0));
            }
            if (f.size() < 4)
                continue; // a plan without bells
            BellRow row;
            row.plan = f.at(0);
            row.playtime = f.at(1);
            row.playname = f.at(2);
            row.volu = 80;
            for (int i = 0; i < 7; ++i)
                row.xq[i] =
                    f.at(3).at(i) == QLatin1Char('1') ? QStringLiteral("是") : QStringLiteral("否");
            if (!store.addPoint(row))
                qFatal("bell");
        }
        for (const QString &text : holidays) {
            const QStringList f = text.split(QLatin1Char('|'));
            if (!store.addHoliday({0, f.at(0), f.at(1), f.at(2)}))
                qFatal("holiday");
        }
        SchoolCalendar cal(store);
        for (const QString &text : calendar) {
            const QStringList f = text.split(QLatin1Char('|'));
            CalendarEntry e;
            e.first = QDate::fromString(f.at(0), Qt::ISODate);
            e.last = QDate::fromString(f.at(1), Qt::ISODate);
            e.kind = *calendarKindFromKey(f.at(2));
            e.weekday = f.at(3).toInt();
            e.plan = f.at(4);
            e.name = f.at(5);
            const CalendarResult r = cal.add(e);
            if (!r.ok)
                qFatal("calendar: %s", qPrintable(r.message));
        }
    }

    QString path() const { return dir.path(); }

    QTemporaryDir dir;
};

} // namespace vododa::test
