// Writing an export (a plan file, a calendar file) where the operator chose: only a regular
// file is ever replaced, never a folder, a link, a device or a pipe, and never one of the
// program's own files (data.dat, bell.ini), under any name that reaches it; the file is written
// through a temporary one, so a failed write leaves what was there.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vododa::exportfile {

// Why nothing may be written at path (empty when it may). shown: the path as the message names
// it; what: what is exported ("计划", "校历").
QString refusal(const QString &path, const QStringList &ownFiles, const QString &shown,
                const QString &what);

// Writes bytes at path, looking again just before the temporary file replaces what stands
// there; empty when written, otherwise why not (nothing changed at path).
QString write(const QString &path, const QByteArray &bytes, const QStringList &ownFiles,
              const QString &shown, const QString &what);

} // namespace vododa::exportfile
