// What the fuzz targets share: a scratch folder of their own, files written into it, and a
// check that stops the run (a finding) when a reader breaks its own promise.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// Once per process: a QCoreApplication (the SQL driver is a plugin) and the scratch folder.
void start();
// The scratch folder (emptied of nothing: each target reuses its own file names).
const QString &scratch();
// Writes the bytes to scratch()/name and returns the path.
QString put(const QString &name, const QByteArray &bytes);
// Ends the run as a crash would, with the broken promise, so libFuzzer keeps the input; when
// the inputs are replayed by a test, throws std::runtime_error with it instead.
[[noreturn]] void broken(const char *what, const QString &detail = QString());
void setReplaying(bool replaying);

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace fuzzsupport

#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzzsupport::broken(#cond, detail);                                                    \
    } while (0)
