// The Windows build has no iCalendar library: .ics files are neither read nor written there,
// and the operator is told so. Everything else of the school calendar works as elsewhere.
#include "core/icsfile.h"

namespace vododa {

namespace {

QString unavailable()
{
    return QStringLiteral("Windows 版本暂不支持 iCalendar（.ics）文件的导入和导出。");
}

} // namespace

IcsRead IcsFile::read(const QString &path)
{
    Q_UNUSED(path);
    IcsRead r;
    r.error = unavailable();
    return r;
}

IcsRead IcsFile::parse(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    IcsRead r;
    r.error = unavailable();
    return r;
}

QByteArray IcsFile::text(const QList<CalendarEntry> &entries)
{
    Q_UNUSED(entries);
    return QByteArray();
}

bool IcsFile::write(const QString &path, const QList<CalendarEntry> &entries, QString *error)
{
    Q_UNUSED(path);
    Q_UNUSED(entries);
    if (error)
        *error = unavailable();
    return false;
}

} // namespace vododa
