// The level measure of the check of heard bells, fed as an output delivers its sound: float and
// integer samples of every size, several channels with sound in only one, padded frames,
// packets that split the 20 ms blocks, sound in bursts, and samples that are no sound at all.
#include "playback/heardcheck.h"
#include "playback/soundblocks.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

using namespace vododa;

namespace {

using Kind = SampleLayout::Kind;

// One sample of the given size at amplitude (of full scale), little-endian.
void putSample(unsigned char *p, const SampleLayout &layout, double amplitude)
{
    if (layout.kind == Kind::Float) {
        const float f = float(amplitude);
        std::memcpy(p, &f, sizeof f);
        return;
    }
    const double full = std::ldexp(1.0, layout.bits - 1);
    const auto v = int64_t(std::llround(std::clamp(amplitude * full, -full, full - 1)));
    for (int b = 0; b < layout.bits / 8; ++b)
        p[b] = (unsigned char)((uint64_t(v) >> (8 * b)) & 0xff);
}

// bursts × (soundMs of a tone at amplitude on one channel, then gapMs of silence).
std::vector<unsigned char> signal(const SampleLayout &layout, int channel, double amplitude,
                                  int soundMs, int gapMs, int bursts)
{
    const int frameBytes =
        layout.frameBytes > 0 ? layout.frameBytes : layout.channels * layout.bits / 8;
    const int soundFrames = layout.rate * soundMs / 1000;
    const int gapFrames = layout.rate * gapMs / 1000;
    std::vector<unsigned char> out;
    for (int b = 0; b < bursts; ++b) {
        for (int f = 0; f < soundFrames + gapFrames; ++f) {
            std::vector<unsigned char> frame(size_t(frameBytes), 0);
            // A square wave: half its samples reach the amplitude on the negative side.
            const double a = f < soundFrames ? (f % 2 ? amplitude : -amplitude) : 0.0;
            putSample(frame.data() + channel * layout.bits / 8, layout, a);
            out.insert(out.end(), frame.begin(), frame.end());
        }
    }
    return out;
}

double dB(double db)
{
    return std::pow(10.0, db / 20.0);
}

} // namespace

class TestSoundBlocks : public QObject {
    Q_OBJECT

private slots:
    void measure_data();
    void measure();
    void unreadableLayouts_data();
    void unreadableLayouts();
    void silencePacketsAreNoSound();
    void notANumberIsNoSound();
};

void TestSoundBlocks::measure_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frameBytes");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("db");
    QTest::addColumn<int>("soundMs");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("bursts");
    QTest::addColumn<int>("packetFrames");
    QTest::addColumn<bool>("heard");

    const int F = int(Kind::Float), I = int(Kind::Int);
    // The check's own recording: float mono at 16 kHz.
    QTest::newRow("float mono, -20 dB")
        << F << 32 << 1 << 16000 << 0 << 0 << -20.0 << 300 << 0 << 1 << 320 << true;
    QTest::newRow("float mono, -70 dB")
        << F << 32 << 1 << 16000 << 0 << 0 << -70.0 << 2000 << 0 << 1 << 320 << false;
    QTest::newRow("float mono, just above the level")
        << F << 32 << 1 << 16000 << 0 << 0 << -59.5 << 300 << 0 << 1 << 320 << true;
    // A Windows mix format: float stereo at 48 kHz, the sound on the right side only.
    QTest::newRow("float stereo, right only")
        << F << 32 << 2 << 48000 << 0 << 1 << -12.0 << 300 << 0 << 1 << 480 << true;
    QTest::newRow("float 5.1, centre only")
        << F << 32 << 6 << 48000 << 0 << 2 << -12.0 << 300 << 0 << 1 << 441 << true;
    QTest::newRow("int16 stereo") << I << 16 << 2 << 44100 << 0 << 0 << -6.0 << 300 << 0 << 1 << 441
                                  << true;
    QTest::newRow("int16 stereo, full scale negative")
        << I << 16 << 2 << 44100 << 0 << 0 << -0.0 << 300 << 0 << 1 << 441 << true;
    QTest::newRow("int16 stereo, -66 dB")
        << I << 16 << 2 << 44100 << 0 << 0 << -66.0 << 2000 << 0 << 1 << 441 << false;
    QTest::newRow("int24 packed") << I << 24 << 2 << 48000 << 0 << 1 << -40.0 << 300 << 0 << 1
                                  << 480 << true;
    QTest::newRow("int24 packed, -70 dB")
        << I << 24 << 2 << 48000 << 0 << 1 << -70.0 << 2000 << 0 << 1 << 480 << false;
    QTest::newRow("int32") << I << 32 << 2 << 48000 << 0 << 0 << -50.0 << 300 << 0 << 1 << 480
                           << true;
    // A frame wider than its samples: 16-bit stereo in 8 bytes.
    QTest::newRow("int16 in padded frames")
        << I << 16 << 2 << 48000 << 8 << 1 << -20.0 << 300 << 0 << 1 << 480 << true;
    // Less sound than the check asks for, then enough of it in bursts with gaps between.
    QTest::newRow("80 ms of sound")
        << F << 32 << 1 << 16000 << 0 << 0 << -6.0 << 80 << 2000 << 1 << 320 << false;
    QTest::newRow("five 20 ms bursts")
        << F << 32 << 1 << 16000 << 0 << 0 << -6.0 << 20 << 200 << 5 << 320 << true;
    QTest::newRow("four 20 ms bursts")
        << F << 32 << 1 << 16000 << 0 << 0 << -6.0 << 20 << 200 << 4 << 320 << false;
    // Packets that end inside blocks.
    QTest::newRow("packets of 7 frames")
        << F << 32 << 2 << 48000 << 0 << 0 << -6.0 << 120 << 0 << 1 << 7 << true;
    QTest::newRow("one packet") << I << 16 << 1 << 8000 << 0 << 0 << -6.0 << 120 << 0 << 1 << 100000
                                << true;
}

void TestSoundBlocks::measure()
{
    QFETCH(int, kind);
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frameBytes);
    QFETCH(int, channel);
    QFETCH(double, db);
    QFETCH(int, soundMs);
    QFETCH(int, gapMs);
    QFETCH(int, bursts);
    QFETCH(int, packetFrames);
    QFETCH(bool, heard);

    const SampleLayout layout{Kind(kind), bits, channels, rate, frameBytes};
    SoundBlocks blocks(layout, HeardCheck::soundDb, HeardCheck::heardMs);
    QVERIFY(blocks.readable());
    const std::vector<unsigned char> data = signal(layout, channel, dB(db), soundMs, gapMs, bursts);
    const size_t stride = size_t(frameBytes > 0 ? frameBytes : channels * bits / 8);
    const size_t frames = data.size() / stride;
    bool said = false;
    for (size_t at = 0; at < frames; at += size_t(packetFrames)) {
        const size_t n = std::min(size_t(packetFrames), frames - at);
        said = blocks.feed(data.data() + at * stride, n) || said;
    }
    QCOMPARE(blocks.heard(), heard);
    QCOMPARE(said, heard);
}

void TestSoundBlocks::unreadableLayouts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frameBytes");

    QTest::newRow("64-bit float") << int(Kind::Float) << 64 << 2 << 48000 << 0;
    QTest::newRow("16-bit float") << int(Kind::Float) << 16 << 2 << 48000 << 0;
    QTest::newRow("8-bit integers") << int(Kind::Int) << 8 << 2 << 48000 << 0;
    QTest::newRow("no channel") << int(Kind::Int) << 16 << 0 << 48000 << 0;
    QTest::newRow("no rate") << int(Kind::Float) << 32 << 2 << 0 << 0;
    QTest::newRow("frame narrower than its samples") << int(Kind::Int) << 16 << 2 << 48000 << 2;
}

void TestSoundBlocks::unreadableLayouts()
{
    QFETCH(int, kind);
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, frameBytes);
    SoundBlocks blocks(SampleLayout{Kind(kind), bits, channels, rate, frameBytes},
                       HeardCheck::soundDb, HeardCheck::heardMs);
    QVERIFY(!blocks.readable());
    // Whatever comes is not read (a frame size taken from the layout could overrun).
    const std::vector<unsigned char> loud(4096, 0x7f);
    QVERIFY(!blocks.feed(loud.data(), 16));
    QVERIFY(!blocks.heard());
}

void TestSoundBlocks::silencePacketsAreNoSound()
{
    const SampleLayout layout{Kind::Float, 32, 2, 48000, 0};
    SoundBlocks blocks(layout, HeardCheck::soundDb, HeardCheck::heardMs);
    QVERIFY(!blocks.feedSilence(48000 * 3));
    // Sound after the silence still counts.
    const std::vector<unsigned char> data = signal(layout, 0, dB(-6), 150, 0, 1);
    QVERIFY(blocks.feed(data.data(), data.size() / 8));
}

void TestSoundBlocks::notANumberIsNoSound()
{
    const SampleLayout layout{Kind::Float, 32, 1, 16000, 0};
    SoundBlocks blocks(layout, HeardCheck::soundDb, HeardCheck::heardMs);
    std::vector<float> samples(16000, std::nanf(""));
    for (size_t i = 0; i < samples.size(); i += 2)
        samples[i] = INFINITY;
    QVERIFY(!blocks.feed(samples.data(), samples.size()));
}

QTEST_GUILESS_MAIN(TestSoundBlocks)
#include "test_soundblocks.moc"
