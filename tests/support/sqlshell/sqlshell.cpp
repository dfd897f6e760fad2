// A small stand-in for the sqlite3 shell where there is none (the Windows build): holds a
// store open in a process of its own. It reads one statement a line from standard input, runs
// each, and writes the first column of every row it returns; ".quit" or the end of the input
// ends it. A statement that fails is written to standard error and ends it with status 1.
//   sqlshell -batch FILE
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || args.at(1) != QLatin1String("-batch")) {
        std::fprintf(stderr, "usage: sqlshell -batch FILE\n");
        return 2;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(args.at(2));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args.at(2)));
        return 1;
    }
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line == QLatin1String(".quit"))
            break;
        for (const QString &sql : line.split(u';', Qt::SkipEmptyParts)) {
            if (sql.trimmed().isEmpty())
                continue;
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
                return 1;
            }
            while (q.next())
                std::printf("%s\n", qPrintable(q.value(0).toString()));
            std::fflush(stdout);
        }
    }
    return 0;
}
