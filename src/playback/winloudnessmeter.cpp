// The loudness meter on Windows: no decoder measures bell files there yet (the measuring one
// is libVLC's), so nothing is measured, the option of evening out is greyed with the reason,
// and every bell plays at its own volume.
#include "playback/loudnessmeter.h"

#include <QTemporaryDir>

namespace vododa {

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

QString LoudnessMeter::unavailableReason()
{
    return QStringLiteral("Windows 版不能测量铃声响度，各铃声按原音量播放");
}

LoudnessMeter::Outcome LoudnessMeter::measure(const QString &, LoudnessReading *,
                                              const std::atomic<bool> *)
{
    lastSeconds_ = 0.0;
    return Outcome::Failed;
}

} // namespace vododa
