// A short 16-bit stereo WAV file of a square tone at about -12 dB, written without the Linux
// sound tools (the Windows tests use it too).
#pragma once

#include <QByteArray>
#include <QString>

namespace vododa::test {

QByteArray toneWav(int ms);
// Writes bytes to path; false when it cannot.
bool writeBytes(const QString &path, const QByteArray &bytes);

} // namespace vododa::test
