// A program folder for the calendar commands: bell.ini naming the active plan "作息", a
// data.dat with a bell for each weekday of its own, one every school day, and a plan "考试";
// the program run on it without a display.
#pragma once

#include "core/settings.h"
#include "core/store.h"
#include "support/consoletext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace vododa::test {

using namespace Qt::StringLiterals;

const QString fixture = QStringLiteral(VODODA_SOURCE_DIR "/tests/fixtures/holidays-cn-2026/");

struct Run {
    int status = -1;
    QString out, err;
};

struct Home {
    Home()
    {
        AppSettings settings(dir.path());
        settings.ensureDefaultIni();
        settings.ini().writeini(u"当前计划"_s, u"name"_s, u"作息"_s);
        Store store(settings.storePath());
        if (!store.prepare())
            qFatal("store");
        store.addPlan(u"作息"_s);
        store.addPlan(u"考试"_s);
        // A bell for each weekday of its own, and one every school day.
        const QStringList names = {u"周日"_s, u"周一"_s, u"周二"_s, u"周三"_s,
                                   u"周四"_s, u"周五"_s, u"周六"_s};
        for (int w = 1; w <= 7; ++w) {
            BellRow row;
            row.plan = u"作息"_s;
            row.playtime = u"8:0%1:00"_s.arg(w);
            row.playname = names.at(w - 1) + u".wav"_s;
            row.volu = 80;
            for (int i = 0; i < 7; ++i)
                row.xq[i] = i == w - 1 ? u"是"_s : u"否"_s;
            store.addPoint(row);
            row.playtime = u"10:00:00"_s;
            row.playname = u"上课.wav"_s;
            for (int i = 0; i < 7; ++i)
                row.xq[i] = i >= 1 && i <= 5 ? u"是"_s : u"否"_s;
            if (w == 1)
                store.addPoint(row);
        }
        BellRow exam;
        exam.plan = u"考试"_s;
        exam.playtime = u"9:00:00"_s;
        exam.playname = u"考试.wav"_s;
        exam.xq.fill(u"是"_s);
        store.addPoint(exam);
    }
    Run run(const QStringList &args) const { return runAll({args}).value(0); }
    // Runs the program once for each argument list, a few at a time (a busy machine gives
    // each its share), and returns what each said, in the order given.
    QList<Run> runAll(const QList<QStringList> &argLists, int atOnce = 1) const
    {
        const QString exe = QStringLiteral(VODODA_PROGRAM);
        if (!QFile::exists(exe))
            qFatal("build the vododa target first");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"VODODA_HOME"_s, dir.path());
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        QList<Run> results(argLists.size());
        for (int from = 0; from < argLists.size(); from += atOnce) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (int i = from; i < qMin(from + atOnce, int(argLists.size())); ++i) {
                running.push_back(std::make_unique<QProcess>());
                running.back()->setProcessEnvironment(env);
                running.back()->start(exe, argLists.at(i));
            }
            for (int k = 0; k < int(running.size()); ++k) {
                QProcess &p = *running.at(k);
                Run &r = results[from + k];
                if (!p.waitForFinished(60000))
                    continue;
                r.out = consoleText(p.readAllStandardOutput());
                r.err = consoleText(p.readAllStandardError());
                r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
            }
        }
        return results;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The package's own JSON: the days off and the make-up workdays of 2026, by date.
inline void readJson(QSet<QDate> *off, QSet<QDate> *workdays)
{
    QFile f(fixture + u"2026.json"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (const QString &key : o.value(u"holidays"_s).toObject().keys())
        off->insert(QDate::fromString(key, Qt::ISODate));
    for (const QString &key : o.value(u"workdays"_s).toObject().keys())
        workdays->insert(QDate::fromString(key, Qt::ISODate));
    QVERIFY(off->size() > 20);
    QVERIFY(workdays->size() > 3);
}

} // namespace vododa::test
