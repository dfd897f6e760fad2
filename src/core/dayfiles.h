// The log's day files: every entry is appended, as it is written, to log/YYYY-MM-DD.log in the
// program folder (UTF-8, CR LF). The files are written by a thread of their own, so a slow or
// broken disk never holds up the user-interface thread and with it the bells; the caller only
// hands a line over.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <memory>

namespace vododa {

class DayFiles : public QObject {
    Q_OBJECT
public:
    // folder: where the day files go (created when missing).
    explicit DayFiles(const QString &folder, QObject *parent = nullptr);
    // Waits a short, bounded time for the lines still queued; a disk that does not answer in
    // that time is left to the writer thread, which ends on its own.
    ~DayFiles() override;

    const QString &folder() const { return folder_; }

    // Queues one line (without its line end) for the file of that date. Never blocks on the disk.
    void append(const QDate &date, const QString &line);
    // Queues the removal of day files whose date lies more than keepDays before today.
    void removeOlderThan(const QDate &today, int keepDays);
    // Waits until everything queued so far is on disk (or has failed); false on timeout.
    bool flush(int timeoutMs);

    // The file name of a date's file: 2026-09-07.log.
    static QString fileName(const QDate &date);

signals:
    // A line could not be written (the folder or the file cannot be created or written).
    // Emitted on this object's thread, once until a later write succeeds again.
    void writeFailed(const QString &folder);

private:
    struct Shared;
    QString folder_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vododa
