// The running log of the day (logtext): one text that only grows, one entry per line,
// each ended by CR LF. Emptied at start and at every change of date.
#pragma once

#include <QObject>
#include <QString>

namespace vododa {

class Clock;

class LogBook : public QObject {
    Q_OBJECT
public:
    explicit LogBook(const Clock &clock, QObject *parent = nullptr);

    // Appends one line as it stands (CR LF is added).
    void appendLine(const QString &line);
    // Appends the current time, the full-width colon and the message.
    void note(const QString &message);
    // Appends the current time directly followed by a message that carries its own colon.
    void noteRaw(const QString &message);

    const QString &text() const { return text_; }
    void clear();

signals:
    void changed();

private:
    const Clock &clock_;
    QString text_;
};

} // namespace vododa
