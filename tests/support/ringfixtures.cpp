/*
 * Creates test files with their folders; a failed open or permission change fails the running test
 * and leaves writeFile at once.
 */
#include "support/ringfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace vododa::test {

void writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(content);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

} // namespace vododa::test
