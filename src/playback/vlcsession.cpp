#include "playback/vlcsession.h"

#include "playback/pulsestream.h"

namespace vododa {

VlcSessionContext::~VlcSessionContext() = default;

void VlcSessionContext::halt()
{
    {
        std::lock_guard lock(mutex);
        detached = true;
    }
    closing = true;
    std::lock_guard lock(gateMutex);
    stopping = true;
    gateChanged.notify_all();
}

void VlcSessionContext::silence()
{
    std::shared_ptr<PulseStream> stream;
    {
        std::lock_guard lock(gateMutex);
        stream = output;
    }
    if (stream)
        stream->silence();
}

void releaseSession(VlcSession *session)
{
    // The list player goes first, without a stop of its own: its thread may be moving on to
    // the next item right now, and a stop of the list player at that moment aborted the
    // program (libVLC 3.0.24, when an item ended as a session was closed). Releasing it ends
    // that thread once any change of item is complete; then the media player is ours alone.
    if (session->listPlayer)
        libvlc_media_list_player_release(session->listPlayer);
    if (session->player) {
        libvlc_media_player_stop(session->player);
        libvlc_event_manager_t *events = libvlc_media_player_event_manager(session->player);
        for (libvlc_event_e type : PlayerEvents)
            libvlc_event_detach(events, type, &VlcPlayer::onVlcEvent, session->context.get());
        libvlc_media_player_release(session->player);
    }
    if (session->list)
        libvlc_media_list_release(session->list);
    delete session;
}

} // namespace vododa
