// The running log of the day (logtext): one text that only grows, one entry per line,
// each ended by CR LF. Emptied at start and at every change of date.
// Once day files are opened, every entry is also appended to the file of its day.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

namespace vododa {

class Clock;
class DayFiles;

class LogBook : public QObject {
    Q_OBJECT
public:
    explicit LogBook(const Clock &clock, QObject *parent = nullptr);
    ~LogBook() override;

    // Appends one line as it stands (CR LF is added).
    void appendLine(const QString &line);
    // Appends the current time, the full-width colon and the message.
    void note(const QString &message);
    // Appends the current time directly followed by a message that carries its own colon.
    void noteRaw(const QString &message);

    const QString &text() const { return text_; }
    void clear();

    // Day files in folder (log/ of the program folder): from now on every entry also goes to
    // folder/YYYY-MM-DD.log of the clock's date; files older than keepDays are removed.
    // A folder that cannot be written is reported once in the log and otherwise ignored.
    void openDayFiles(const QString &folder, int keepDays = 400);
    // An entry of the day file alone (time, "：", message), such as the program's start and end.
    void dayFileNote(const QString &message);
    // The same, into the file of a given date (a day's count written after it ended).
    void dayFileNote(const QDate &date, const QString &message);
    // Waits (bounded) until the day-file lines written so far are on disk.
    bool flushDayFiles(int timeoutMs = 2000);
    // Closes the day files (waiting a bounded time for the last lines).
    void closeDayFiles();

    // The entry that reports a day-file folder that cannot be written.
    static QString dayFileFailure(const QString &folder);

signals:
    void changed();

private:
    QString stamped(const QString &message) const;

    const Clock &clock_;
    QString text_;
    std::unique_ptr<DayFiles> dayFiles_;
};

} // namespace vododa
