/*
 * Builds a 16-bit stereo PCM WAV image in memory, a square wave at 22050 Hz that flips sign every
 * 25 frames, and saves byte arrays to files.
 */
#include "support/tonewav.h"

#include <QFile>

namespace vododa::test {

QByteArray toneWav(int ms)
{
    const int rate = 22050;
    // For example, 500 ms gives 11025 frames, each holding two 2-byte samples.
    const int frames = rate * ms / 1000;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const qint16 v = qint16((i / 25) % 2 ? 8000 : -8000);
        for (int c = 0; c < 2; ++c)
            data.append(reinterpret_cast<const char *>(&v), 2);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts 36 header bytes plus the data.
    return "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) +
        u32(rate * 4) + u16(4) + u16(16) + "data" + u32(data.size()) + data;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // False if opening fails or fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace vododa::test
