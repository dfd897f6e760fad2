#include "core/logbook.h"

#include "core/clock.h"
#include "core/timetext.h"

namespace vododa {

LogBook::LogBook(const Clock &clock, QObject *parent)
    : QObject(parent)
    , clock_(clock)
{
}

void LogBook::appendLine(const QString &line)
{
    text_ += line;
    text_ += QStringLiteral("\r\n");
    emit changed();
}

void LogBook::note(const QString &message)
{
    appendLine(timetext(clock_.now().time()) + QStringLiteral("：") + message);
}

void LogBook::noteRaw(const QString &message)
{
    appendLine(timetext(clock_.now().time()) + message);
}

void LogBook::clear()
{
    text_.clear();
    emit changed();
}

} // namespace vododa
