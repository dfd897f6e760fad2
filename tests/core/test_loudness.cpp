// Evening out the loudness of bells: the gain and its limit, the figures shown, a plan's
// outliers, the two settings keys and the store's table of measurements.
#include "core/loudness.h"
#include "core/settings.h"
#include "core/store.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vododa;

using Known = std::optional<double>;
// Registering the optional reading as a metatype lets the data tables below carry it in columns
// and lets QFETCH take it back out; the list form covers whole plans.
Q_DECLARE_METATYPE(Known)
Q_DECLARE_METATYPE(QList<Known>)

class TestLoudness : public QObject {
    Q_OBJECT
private slots:
    void gainReachesTheTargetBelowTheCeiling_data();
    void gainReachesTheTargetBelowTheCeiling();
    void targetText_data();
    void targetText();
    void loudnessShown_data();
    void loudnessShown();
    void distancesFromThePlansMedian_data();
    void distancesFromThePlansMedian();
    void settingsKeys_data();
    void settingsKeys();
    void targetWrittenAndReadBack();
    void storeKeepsOneRowPerFile();
    void olderStoreGetsTheTable();
    void fileIdentityFollowsChanges();
};

// Each row gives a target, a measured loudness, a true peak and the gain expected back; the gain
// moves loudness to the target unless that would push the peak past the ceiling.
void TestLoudness::gainReachesTheTargetBelowTheCeiling_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<Known>("lufs");
    QTest::addColumn<double>("truePeak");
    QTest::addColumn<double>("gain");

    // -36 LUFS to -16 needs +20 dB, which takes the -30 dBTP peak only to -10, well under the
    // ceiling.
    QTest::newRow("quiet file raised") << -16.0 << Known(-36.0) << -30.0 << 20.0;
    QTest::newRow("loud file lowered") << -16.0 << Known(-4.0) << 0.5 << -12.0;
    QTest::newRow("at the target") << -16.0 << Known(-16.0) << -3.0 << 0.0;
    // Raising by 14 dB would take its peaks to +11 dBTP: only up to the ceiling (-1 dBTP).
    QTest::newRow("raise limited by the peak") << -16.0 << Known(-30.0) << -3.0 << 2.0;
    // Moving -15 LUFS to -16 is -1 dB, but a +1 dBTP peak would still sit at 0; another dB down
    // brings it to the -1 ceiling, so -2.
    QTest::newRow("peak above the ceiling, lowered further")
        << -16.0 << Known(-15.0) << 1.0 << -2.0;
    // With no loudness measured, the gain is 0 whatever the peak.
    QTest::newRow("silence: left alone") << -16.0 << Known() << -200.0 << 0.0;
    QTest::newRow("another target") << -23.0 << Known(-20.0) << -10.0 << -3.0;
}

void TestLoudness::gainReachesTheTargetBelowTheCeiling()
{
    QFETCH(double, target);
    QFETCH(Known, lufs);
    QFETCH(double, truePeak);
    QFETCH(double, gain);
    LoudnessReading r{lufs, truePeak};
    QCOMPARE(levellingGainDb(target, r), gain);
    // The factor must be the amplitude ratio of the gain in dB, 10^(gain/20); for example, +20 dB
    // gives 10 and 0 dB gives 1.
    QVERIFY(std::abs(levellingFactor(target, r) - std::pow(10.0, gain / 20)) < 1e-5);
    // The ceiling is checked only for rows with a measured loudness.
    if (lufs)
        QVERIFY(truePeak + levellingGainDb(target, r) <= TruePeakCeiling + 1e-9);
}

// Targets from -40 to -5 inclusive are accepted, with surrounding blanks allowed; any text out of
// range, unparsable, nan or written with a decimal comma falls back to -16.
void TestLoudness::targetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("target");
    QTest::newRow("missing") << QString() << -16.0;
    QTest::newRow("whole") << "-23" << -23.0;
    QTest::newRow("decimal, blanks") << " -18.5 " << -18.5;
    QTest::newRow("lowest") << "-40" << -40.0;
    QTest::newRow("highest") << "-5" << -5.0;
    QTest::newRow("too quiet") << "-41" << -16.0;
    QTest::newRow("above full scale") << "3" << -16.0;
    QTest::newRow("not a number") << "响" << -16.0;
    QTest::newRow("nan") << "nan" << -16.0;
    QTest::newRow("comma") << "-16,5" << -16.0;
}

void TestLoudness::targetText()
{
    QFETCH(QString, text);
    QFETCH(double, target);
    QCOMPARE(loudnessTargetFrom(text), target);
}

void TestLoudness::loudnessShown_data()
{
    QTest::addColumn<Known>("lufs");
    QTest::addColumn<QString>("shown");
    // The minus is U+2212 and one decimal is kept: -18.24 shows as −18.2 and -9.96 rounds up to
    // −10.0.
    QTest::newRow("typical") << Known(-18.24) << QStringLiteral("\u221218.2 LUFS");
    QTest::newRow("rounds") << Known(-9.96) << QStringLiteral("\u221210.0 LUFS");
    // -0.01 rounds to zero and must appear without a sign.
    QTest::newRow("no minus zero") << Known(-0.01) << QStringLiteral("0.0 LUFS");
    QTest::newRow("silence") << Known() << QStringLiteral("无声");
}

void TestLoudness::loudnessShown()
{
    QFETCH(Known, lufs);
    QFETCH(QString, shown);
    // The peak passed is an arbitrary -10; only the loudness decides the text.
    QCOMPARE(loudnessText({lufs, -10}), shown);
}

void TestLoudness::distancesFromThePlansMedian_data()
{
    QTest::addColumn<QList<Known>>("loudness");
    QTest::addColumn<QList<Known>>("distances");
    // Sorted, -30, -20, -16 have the median -20, so each distance is its value minus -20: 0, 4 and
    // -10.
    QTest::newRow("odd count") << QList<Known>{-20.0, -16.0, -30.0}
                               << QList<Known>{0.0, 4.0, -10.0};
    // With four values, the median is the mean of the middle two: -20 and -18 give -19, so -20 is
    // -1 away and -10 is 9 away.
    QTest::newRow("even count: middle two")
        << QList<Known>{-20.0, -18.0, -10.0, -22.0} << QList<Known>{-1.0, 1.0, 9.0, -3.0};
    // Unknown entries take no part in the median and stay unknown in the result, keeping every
    // position in place.
    QTest::newRow("unknown ones left out") << QList<Known>{-20.0, Known(), -16.0, -30.0, Known()}
                                           << QList<Known>{0.0, Known(), 4.0, -10.0, Known()};
    // With only two known values, no distance is given, not even for the known ones.
    QTest::newRow("too few known")
        << QList<Known>{-20.0, Known(), -40.0} << QList<Known>{Known(), Known(), Known()};
    QTest::newRow("none") << QList<Known>{} << QList<Known>{};
}

void TestLoudness::distancesFromThePlansMedian()
{
    QFETCH(QList<Known>, loudness);
    QFETCH(QList<Known>, distances);
    QCOMPARE(distancesFromMedian(loudness), distances);
}

// The file holds a cs section; only evenloud=1 turns levelling on, and a bad loudtarget falls back
// to -16 while the switch stays on.
void TestLoudness::settingsKeys_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("target");
    QTest::newRow("keys missing: off, default")
        << QByteArray("[cs]\r\nauto=0\r\n") << false << -16.0;
    QTest::newRow("on, own target")
        << QByteArray("[cs]\r\nevenloud=1\r\nloudtarget=-20\r\n") << true << -20.0;
    QTest::newRow("anything but 1 is off")
        << QByteArray("[cs]\r\nevenloud=yes\r\n") << false << -16.0;
    QTest::newRow("2 is off") << QByteArray("[cs]\r\nevenloud=2\r\n") << false << -16.0;
    QTest::newRow("bad target") << QByteArray("[cs]\r\nevenloud=1\r\nloudtarget=loud\r\n") << true
                                << -16.0;
}

void TestLoudness::settingsKeys()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, on);
    QFETCH(double, target);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bell.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    // AppSettings is given the folder and reads bell.ini inside it.
    AppSettings settings(dir.path());
    QCOMPARE(settings.readEvenLoudness(), on);
    QCOMPARE(settings.readLoudnessTarget(), target);
}

void TestLoudness::targetWrittenAndReadBack()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("bell.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[cs]\r\nauto=1\r\n");
    f.close();
    {
        AppSettings settings(dir.path());
        settings.writeLoudnessOptions(true, -18.5);
    }
    AppSettings again(dir.path());
    QVERIFY(again.readEvenLoudness());
    QCOMPARE(again.readLoudnessTarget(), -18.5);
    QCOMPARE(again.ini().readini(QStringLiteral("cs"), QStringLiteral("evenloud")),
             QStringLiteral("1"));
    // Writing the loudness options leaves other keys of the section, such as auto, as they were.
    QCOMPARE(again.ini().readini(QStringLiteral("cs"), QStringLiteral("auto")),
             QStringLiteral("1"));
    // A target out of range is not written as it is.
    again.writeLoudnessOptions(false, 12);
    QVERIFY(!again.readEvenLoudness());
    QCOMPARE(again.ini().readini(QStringLiteral("cs"), QStringLiteral("loudtarget")),
             QStringLiteral("-16"));
}

void TestLoudness::storeKeepsOneRowPerFile()
{
    QTemporaryDir dir;
    Store store(dir.filePath(QStringLiteral("data.dat")));
    // A fresh database file starts with no loudness rows once prepared.
    QVERIFY(store.prepare());
    QVERIFY(store.loudnessRecords().isEmpty());
    const QString path = QStringLiteral("/srv/铃声/上课 铃.mp3");
    QVERIFY(store.saveLoudness({path, 1000, 1700000000000, {-18.25, -1.5}}));
    QVERIFY(store.saveLoudness({QStringLiteral("/srv/silent.wav"), 44, 5, {std::nullopt, -200}}));
    // The file changed and was measured again: its row is replaced, not added.
    QVERIFY(store.saveLoudness({path, 2000, 1700000001000, {-12.5, 0.25}}));
    // A record with an empty path is refused.
    QVERIFY(!store.saveLoudness({QString(), 1, 1, {-10.0, -3}}));

    Store again(store.path());
    QVERIFY(again.prepare());
    QList<LoudnessRecord> rows = again.loudnessRecords();
    QCOMPARE(rows.size(), 2);
    // The test does not rely on row order; the swap puts the measured-again file first.
    if (rows[0].path != path)
        std::swap(rows[0], rows[1]);
    QCOMPARE(rows[0].path, path);
    QCOMPARE(rows[0].size, 2000);
    QCOMPARE(rows[0].modified, 1700000001000);
    QCOMPARE(rows[0].reading.lufs, Known(-12.5));
    QCOMPARE(rows[0].reading.truePeak, 0.25);
    // A reading with no loudness comes back still unknown rather than as a number.
    QCOMPARE(rows[1].reading.lufs, Known());
}

void TestLoudness::olderStoreGetsTheTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.dat"));
    {
        // A named connection keeps this setup apart from the store's own; the query is reset and
        // the database closed and dropped before removeDatabase, since Qt warns when a connection
        // still in use is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Only the plan, list and holiday tables are made here: the database has no table of
        // measurements.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE main (\"计划名\" VARCHAR(50))")));
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE list (\"计划名\" VARCHAR(50), playtime VARCHAR(20), playname "
            "VARCHAR(255), endtime VARCHAR(20), volu INT, xq1 TEXT, xq2 TEXT, xq3 TEXT, xq4 "
            "TEXT, xq5 TEXT, xq6 TEXT, xq7 TEXT, playqu TEXT)")));
        QVERIFY(q.exec(
            QStringLiteral("CREATE TABLE holiday (honame TEXT, startdate TEXT, enddate TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO main VALUES ('Summer')")));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    // Read-only (a plan command beside the program): nothing measured, nothing created.
    Store readOnly(path);
    // Opened read-only, the store accepts the database without the table, reads no rows and
    // refuses to save.
    QVERIFY(readOnly.prepare(nullptr, Store::Access::ReadOnly));
    QVERIFY(readOnly.loudnessRecords().isEmpty());
    QVERIFY(!readOnly.saveLoudness({QStringLiteral("/a.wav"), 1, 1, {-20.0, -6}}));

    Store store(path);
    // Prepared normally, the same file gains the table while the plan already in it is still read
    // back.
    QVERIFY(store.prepare());
    QVERIFY(store.saveLoudness({QStringLiteral("/a.wav"), 1, 1, {-20.0, -6}}));
    QCOMPARE(store.loudnessRecords().size(), 1);
    QCOMPARE(store.plans(), QStringList{QStringLiteral("Summer")});
}

void TestLoudness::fileIdentityFollowsChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bell.wav"));
    // No identity is given for a missing path or for a folder.
    QVERIFY(!fileIdentity(path));
    QVERIFY(!fileIdentity(dir.path())); // a folder is no file
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("RIFF....");
    f.close();
    const auto first = fileIdentity(path);
    QVERIFY(first);
    // The eight bytes of "RIFF...." are the size recorded.
    QCOMPARE(first->size, 8);
    QVERIFY(sameFile(*first, *fileIdentity(path)));

    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("RIFF....more");
    f.close();
    // Writing twelve bytes changes the size, so the earlier identity no longer matches.
    QVERIFY(!sameFile(*first, *fileIdentity(path)));

    // The same size, a later time of change: another file too.
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Setting the modification time a minute ahead keeps the size at 12, so only the time tells
    // the two apart.
    QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                          QFileDevice::FileModificationTime));
    f.close();
    const auto touched = fileIdentity(path);
    QCOMPARE(touched->size, 12);
    LoudnessRecord sameSize = *touched;
    sameSize.modified -= 60000;
    // A record with the same size but an earlier time of change counts as another file.
    QVERIFY(!sameFile(sameSize, *touched));
}

QTEST_MAIN(TestLoudness)
#include "test_loudness.moc"
