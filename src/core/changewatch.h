// Notices changes another process makes to the program folder's files while the program runs:
// data.dat (a fleet push, `--import-plan`, `--add-day` over SSH) and bell.ini (`--use-plan`,
// `--set`). Looked at once a second without holding either file open, so that nothing keeps
// another program from replacing them: a file's size and time, and for data.dat SQLite's own
// change counter in its header, which every committed write moves.
#pragma once

#include <QByteArray>
#include <QString>

namespace vododa {

class ChangeWatch {
public:
    ChangeWatch(QString storePath, QString iniPath);

    struct Changes {
        bool store = false;
        bool ini = false;
    };
    // What changed since the last look (the first look only takes note of the files).
    Changes look();

    // What a file is now, for comparing: its size, its time and, for a store, its change
    // counter; empty when it is not there.
    static QByteArray stampOf(const QString &path, bool store);

private:
    QString storePath_;
    QString iniPath_;
    QByteArray store_;
    QByteArray ini_;
    bool first_ = true;
};

} // namespace vododa
