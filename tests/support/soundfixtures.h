// Small sound files made on the spot for playback tests: tones, a MIDI tune, playlists,
// encoded copies (mp3, wma) and a local HTTP server that serves a file as a stream.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace vododa::test {

// A 16-bit PCM stereo WAV holding a sine of freqHz for `seconds`, its peak at peakDb dBFS,
// with 5 ms fades at both ends so that it starts and stops without a click.
bool writeToneWav(const QString &path, double freqHz, double seconds, double peakDb = -6.0,
                  int sampleRate = 44100);

struct MidiNote {
    int key = 60;        // 60 = middle C
    int velocity = 100;  // 1 … 127
    int ticks = 240;     // length at 480 ticks per quarter note, 120 beats per minute
};
// A standard MIDI file of type 0 playing the notes one after another on one instrument
// (General MIDI program number, 0 = piano).
bool writeMidiFile(const QString &path, const QList<MidiNote> &notes, int program = 0);

// An .m3u playlist listing the entries one a line (paths as given).
bool writeM3u(const QString &path, const QStringList &entries);
// An ASX playlist (also used with the .wax extension) listing the entries in order.
bool writeAsx(const QString &path, const QStringList &entries);

// Encodes a sound file through libVLC's transcoder: codec "mp3" (MPEG layer III) or
// "wma2" (Windows Media Audio in an ASF container). Returns false when the output is missing.
bool encodeWithVlc(const QString &input, const QString &output, const QString &codec);

// Serves one file over HTTP on 127.0.0.1 (byte ranges honoured), like a web radio or a file
// on an intranet server. Needs the Qt event loop of the thread that created it.
class HttpFileServer : public QObject {
    Q_OBJECT
public:
    explicit HttpFileServer(QObject *parent = nullptr);
    ~HttpFileServer() override;

    // Starts listening; the file is read once now.
    bool serve(const QString &filePath, const QByteArray &contentType = "audio/x-wav");
    // http://127.0.0.1:PORT/NAME
    QString url() const;
    int requestCount() const { return requests_; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer *server_;
    QByteArray body_;
    QByteArray contentType_;
    QString name_;
    int requests_ = 0;
};

} // namespace vododa::test
