// The scale that links the master-volume slider's positions to mixer values.
#include "playback/mastervolume.h"

#include <QTest>

using vododa::MasterVolume;

// Each data row pins one point of the scale. The expected volumes follow 66000 − 2000 × position,
// so position 10 gives 66000 − 20000 = 46000 and the bottom position 32 gives 2000.
class VolumeScaleTest : public QObject {
    Q_OBJECT
private slots:
    void volumeForPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<qint64>("volume");
        QTest::newRow("top is above full scale") << 0 << qint64(66000);
        QTest::newRow("one step down") << 1 << qint64(64000);
        QTest::newRow("10") << 10 << qint64(46000);
        QTest::newRow("13") << 13 << qint64(40000);
        QTest::newRow("bottom never silent") << 32 << qint64(2000);
    }
    void volumeForPosition()
    {
        QFETCH(int, position);
        QFETCH(qint64, volume);
        QCOMPARE(MasterVolume::volumeForPosition(position), volume);
    }

    // Going back, a volume between two steps takes the quieter step's position. For example, 63999
    // lies just under 64000 (position 1), so it gets 2, and 65536 lies under the top 66000, so it
    // gets 1.
    void positionForVolume_data()
    {
        QTest::addColumn<qint64>("volume");
        QTest::addColumn<int>("position");
        QTest::newRow("full volume 65536") << qint64(65536) << 1;
        QTest::newRow("65535") << qint64(65535) << 1;
        QTest::newRow("66000 is the top") << qint64(66000) << 0;
        QTest::newRow("amplified 150% stays at the top") << qint64(98304) << 0;
        QTest::newRow("64000 exactly one step") << qint64(64000) << 1;
        QTest::newRow("just below a step rounds down in loudness") << qint64(63999) << 2;
        QTest::newRow("46000") << qint64(46000) << 10;
        QTest::newRow("40000") << qint64(40000) << 13;
        QTest::newRow("30000") << qint64(30000) << 18;
        QTest::newRow("2000") << qint64(2000) << 32;
        // Volumes under the lowest step, down to silence, are held at position 32, and anything at
        // or above 66000 is held at 0.
        QTest::newRow("1999 held at the bottom") << qint64(1999) << 32;
        QTest::newRow("1500") << qint64(1500) << 32;
        QTest::newRow("silent") << qint64(0) << 32;
    }
    void positionForVolume()
    {
        QFETCH(qint64, volume);
        QFETCH(int, position);
        QCOMPARE(MasterVolume::positionForVolume(volume), position);
    }

    // A locked level is kept as a slider position, so every position must come back
    // from the volume it stands for.
    void everyPositionRoundTrips()
    {
        // Walks every slider position and checks that the inverse gives it back exactly. A step's
        // own volume must map to that step, not to a neighbour.
        for (int p = MasterVolume::sliderMinimum; p <= MasterVolume::sliderMaximum; ++p)
            QCOMPARE(MasterVolume::positionForVolume(MasterVolume::volumeForPosition(p)), p);
    }
};

QTEST_GUILESS_MAIN(VolumeScaleTest)
#include "test_volumescale.moc"
