// The master speaker volume on Windows: Core Audio's endpoint volume of the default output,
// looked up anew by each read and write so that it follows the output sound goes to. Its
// bounds are 0 (silent) and 65535 (full); a value is one level for all channels.
#pragma once

#include "playback/mixer.h"

namespace vododa {

class WinMixer final : public Mixer {
public:
    static constexpr qint32 maximum = 65535;

    WinMixer() = default;
    ~WinMixer() override;
    WinMixer(const WinMixer &) = delete;
    WinMixer &operator=(const WinMixer &) = delete;

    int open() override;
    bool findSpeakerControl(qint32 *minVolume, qint32 *maxVolume) override;
    bool readVolume(quint32 *value) override;
    bool writeVolume(qint64 value) override;

private:
    bool comStarted_ = false;
    bool opened_ = false;
};

} // namespace vododa
