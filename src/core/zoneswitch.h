// The loudspeaker zones of the bell about to sound: eight relays, switched from a zone mask of
// eight characters "0"/"1", relay one first.
#pragma once

#include <QString>

namespace vododa {

class ZoneSwitch {
public:
    virtual ~ZoneSwitch() = default;
    virtual void switchzones(const QString &zonemask) = 0;
};

} // namespace vododa
