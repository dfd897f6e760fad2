// The sound files the program plays, known by the end of their names (compared without
// regard to case: "SHANGKE.WAV" copied from a Windows PC is a .wav file). One list for the
// bells' targets, the folders' playlists and the file choosers.
#pragma once

#include <QString>
#include <QStringList>

namespace vododa {

// Music files: the Windows-era kinds (".wav", ".mp3", ".wma", ".asf", ".mid", ".midi",
// ".wax") and today's (".ogg", ".flac", ".m4a", ".opus", ".aac"). A folder's playlist takes
// these.
const QStringList &musicextensions();
// Playlist files that a bell may name besides music: ".m3u". A folder's playlist does not
// take them.
const QStringList &playlistextensions();

// Whether the name ends in one of the extensions (without regard to case).
bool endsinextension(const QString &name, const QStringList &extensions);

} // namespace vododa
