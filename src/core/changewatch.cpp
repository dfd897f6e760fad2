/*
 * Polls two files by comparing a stamp of each with the one from the previous call to look; the
 * first call only records stamps. A stamp is the size and modification time, plus four header
 * bytes for the store, and is empty for a missing file, so a file appearing or vanishing counts as
 * a change.
 */
#include "core/changewatch.h"

#include <QFile>
#include <QFileInfo>

namespace vododa {

ChangeWatch::ChangeWatch(QString storePath, QString iniPath)
    : storePath_(std::move(storePath))
    , iniPath_(std::move(iniPath))
{
}

QByteArray ChangeWatch::stampOf(const QString &path, bool store)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    QByteArray stamp = QByteArray::number(info.size()) + '/' +
        QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    if (store && info.isFile()) {
        // Bytes 24–27 of an SQLite file count its committed changes.
        QFile f(path);
        // When the file cannot be opened or read there, the stamp keeps only its size and time.
        if (f.open(QIODevice::ReadOnly) && f.seek(24))
            stamp += '/' + f.read(4).toHex();
    }
    return stamp;
}

ChangeWatch::Changes ChangeWatch::look()
{
    const QByteArray store = stampOf(storePath_, true);
    const QByteArray ini = stampOf(iniPath_, false);
    Changes c;
    if (!first_) {
        c.store = store != store_;
        c.ini = ini != ini_;
    }
    first_ = false;
    store_ = store;
    ini_ = ini;
    return c;
}

} // namespace vododa
