/*
 * Keeps the day's log as one growing string and, once openDayFiles has run, also mirrors entries
 * into a DayFiles object filed by the clock's date. note and noteRaw put the current time in front
 * of a message and pass it to appendLine, which adds it to the text and emits changed. dayFileNote
 * writes to the day files alone and leaves the in-memory text untouched. Write failures in the day
 * files come back through a signal and are logged as an ordinary entry.
 */
#include "core/logbook.h"

#include "core/clock.h"
#include "core/dayfiles.h"
#include "core/timetext.h"

#include <QDir>

namespace vododa {

LogBook::LogBook(const Clock &clock, QObject *parent)
    : QObject(parent)
    , clock_(clock)
{
}

LogBook::~LogBook() = default;

void LogBook::appendLine(const QString &line)
{
    // Only the in-memory text gets the CR LF; the day file receives the bare line.
    text_ += line;
    text_ += QStringLiteral("\r\n");
    if (dayFiles_)
        dayFiles_->append(clock_.now().date(), line);
    emit changed();
}

QString LogBook::stamped(const QString &message) const
{
    return timetext(clock_.now().time()) + QStringLiteral("：") + message;
}

void LogBook::note(const QString &message)
{
    appendLine(stamped(message));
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

QString LogBook::dayFileFailure(const QString &folder)
{
    return QStringLiteral("日志文件夹 ") + QDir::toNativeSeparators(folder) +
        QStringLiteral(" 无法写入，日志只保留在内存中！");
}

void LogBook::openDayFiles(const QString &folder, int keepDays)
{
    // Assigning to the unique_ptr destroys any DayFiles opened earlier, so a second call switches
    // to the new folder.
    dayFiles_ = std::make_unique<DayFiles>(folder);
    // Reported in the log itself; its own line then fails too, but is not reported again.
    connect(dayFiles_.get(), &DayFiles::writeFailed, this,
            [this](const QString &f) { note(dayFileFailure(f)); });
    dayFiles_->removeOlderThan(clock_.now().date(), keepDays);
}

void LogBook::dayFileNote(const QString &message)
{
    if (dayFiles_)
        dayFiles_->append(clock_.now().date(), stamped(message));
}

void LogBook::dayFileNote(const QDate &date, const QString &message)
{
    if (dayFiles_)
        dayFiles_->append(date, stamped(message));
}

bool LogBook::flushDayFiles(int timeoutMs)
{
    return !dayFiles_ || dayFiles_->flush(timeoutMs);
}

void LogBook::closeDayFiles()
{
    dayFiles_.reset();
}

} // namespace vododa
