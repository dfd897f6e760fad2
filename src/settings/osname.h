// The version query of the options page. It answers "Windows NT" when this desktop can do
// what the two system buttons of the options page do (silence the event sounds, set an
// automatic logon), and an empty text when it can do neither.
#pragma once

#include <QString>

namespace vododa {

// Whether event sounds can be silenced here (the GSettings schema of the desktop's sounds).
bool canSilenceEventSounds();
// Whether an automatic logon can be set here (a LightDM or GDM configuration we may write).
bool canSetAutologon();
QString osname();

} // namespace vododa
