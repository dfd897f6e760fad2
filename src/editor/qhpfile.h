// Plan files (.QHP): a plan and its bell points as plain text, for carrying timetables
// between bell PCs. One value a line, CR LF after every line:
//   QHvododa
//   <plan name>
//   then per point eleven lines: play time, target (stored form), stop time (" " for none),
//   volume, and the weekday flags "是"/"否" for Monday … Saturday, then Sunday.
// Zone masks are not carried.
//
// Encodings: a file is read as UTF-8 when it starts with a UTF-8 byte-order mark or is valid
// UTF-8, otherwise as GBK (files made on Chinese Windows, the euro sign 0x80 of Windows
// included). It is written in GBK when the GBK bytes read back as exactly the same text,
// otherwise in UTF-8 with a byte-order mark.
//
// A file is taken whole or not at all: a wrong header, an empty name or one with control
// characters, a line that is neither UTF-8 nor GBK, a file that ends inside a group, or a
// point line without its form (time, volume 0-100, weekday flag) refuses it. Times are stored
// as the editor writes them (07:05:00 and 7:5 become 7:05:00).
#pragma once

#include "core/store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vododa {

struct QhpPlan {
    QString name;
    QList<BellRow> points;
};

struct QhpRead {
    QhpPlan plan;
    QString error; // empty when the file was read whole
    bool ok() const { return error.isEmpty(); }
};

class QhpFile {
public:
    static constexpr const char *header = "QHvododa";
    // A plan file is small (88 points of eleven short lines); anything this big is no plan.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    // GBK when the GBK bytes read back as the same text, otherwise UTF-8 with a byte-order mark.
    static QByteArray encode(const QString &text);

    static QByteArray write(const QString &name, const QList<BellRow> &points);
    static QhpRead read(const QByteArray &bytes);

    struct Exported {
        QString error; // the refusal or failure, for the operator; empty on success
        bool ok() const { return error.isEmpty(); }
    };
    // Writes the plan's points (ordered by play time) to the file, replacing a regular file of
    // that name through a temporary file. Refused, with the file left as it was: a plan that
    // cannot be read from the store, a name with control characters, a path that is not a
    // regular file (a folder, a device, a pipe, a symbolic link), and the store's own file or
    // any of ownFiles (bell.ini).
    static Exported exportPlan(Store &store, const QString &name, const QString &path,
                               const QStringList &ownFiles = {});

    struct Imported {
        QString name; // the plan added
        int points = 0;
        QString error; // the refusal, for the operator; empty on success
        bool ok() const { return error.isEmpty(); }
    };
    // Reads the file and adds its plan with all its points in one transaction; on any
    // refusal or failure nothing is added. Only a regular file (or a link to one) is opened,
    // without waiting on it, and at most maxBytes + 1 of it are read.
    static Imported importPlan(Store &store, const QString &path);

    // Reads a plan file with the checks of importPlan (what is opened, how much is read, the
    // form of every line), without looking at the store.
    static QhpRead readFile(const QString &path);
};

} // namespace vododa
