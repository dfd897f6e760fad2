// Writes the program's icon, drawn by the program's own artwork, into a hicolor icon tree:
//   vododa-icons FOLDER   →   FOLDER/<n>x<n>/apps/vododa.png for the usual sizes
#include "core/artwork.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vododa-icons FOLDER\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/vododa.png");
        if (!QDir().mkpath(dir) || !vododa::artwork::programIcon(size).save(file, "PNG")) {
            std::fprintf(stderr, "vododa-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
