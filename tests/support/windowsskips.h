// Cases whose fixtures only Linux can make (a script known by its execute bit, a symbolic link,
// a FIFO) or that need a desktop Wine does not give a test (clicks on a window that no window
// manager placed): skipped, with the reason, in the Windows build, run everywhere else.
#pragma once

#include <QStringList>
#include <QTest>

#ifdef Q_OS_WIN
// The whole case.
#define SKIP_ON_WINDOWS(reason) QSKIP(reason)
// The rows of a data-driven case with one of these tags.
#define SKIP_ROWS_ON_WINDOWS(tags, reason)                                                         \
    do {                                                                                           \
        if (QStringList(tags).contains(QString::fromUtf8(QTest::currentDataTag())))                \
            QSKIP(reason);                                                                         \
    } while (false)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#define SKIP_ROWS_ON_WINDOWS(tags, reason) static_cast<void>(0)
#endif
