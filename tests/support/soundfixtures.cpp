/*
 * Writes sound files for playback tests and serves one over HTTP. Tone WAVs and MIDI files are
 * built byte by byte with the endian helpers, playlists are plain text, and other formats are
 * transcoded by libVLC. Each writer returns false when its file was not written in full.
 */
#include "support/soundfixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <vlc/vlc.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace vododa::test {

namespace {

// Appends the low `bytes` bytes of value, least significant first; e.g. 16 over 4 bytes gives 10
// 00 00 00.
void putLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The same, most significant first, as MIDI wants; 500000 over 3 bytes gives 07 A1 20.
void putBe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// MIDI variable-length quantity.
void putVlq(QByteArray &out, quint32 value)
{
    // Seven bits per byte, most significant group first, with the top bit set on all but the last;
    // e.g. 200 gives 81 48, and 0 gives a single 00.
    QByteArray bytes;
    bytes.prepend(char(value & 0x7f));
    value >>= 7;
    while (value) {
        bytes.prepend(char(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    out += bytes;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

// libVLC's ASF muxer declares a preroll of 2 s in the file header but writes the packet
// times without it, so a player takes every packet as 2 s late. Windows Media tools write
// times that include the declared preroll; a preroll of 0 makes this file consistent too.
bool clearAsfPreroll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Only the file's first 4096 bytes are searched for the object; false when it is not there.
    const QByteArray head = file.read(4096);
    // File Properties Object: GUID 8CABDCA1-A947-11CF-8EE4-00C00C205365 (little-endian form).
    const QByteArray guid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    const qsizetype at = head.indexOf(guid);
    if (at < 0)
        return false;
    // Object header (24), file id (16), file size, creation date, packet count, play duration,
    // send duration (8 each), then the preroll in milliseconds (8).
    const qint64 preroll = at + 24 + 16 + 5 * 8;
    if (!file.seek(preroll))
        return false;
    return file.write(QByteArray(8, '\0')) == 8;
}

} // namespace

bool writeToneWav(const QString &path, double freqHz, double seconds, double peakDb, int sampleRate)
{
    // E.g. 1.0 s at 48000 Hz gives 48000 frames, and the fade below 240 frames at each end.
    const int frames = int(std::lround(seconds * sampleRate));
    const int fade = sampleRate / 200; // 5 ms
    // Decibels to a 16-bit amplitude: -6 dB gives about 0.501 × 32767, near 16422.
    const double peak = std::pow(10.0, peakDb / 20.0) * 32767.0;
    QByteArray pcm;
    pcm.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        double gain = 1.0;
        // Gain rises linearly from 0 over the first fade frames and falls to 0 over the last, so
        // the tone starts and ends without a click.
        if (i < fade)
            gain = double(i) / fade;
        else if (frames - 1 - i < fade)
            gain = double(frames - 1 - i) / fade;
        const auto v = qint16(std::lround(peak * gain * std::sin(2.0 * std::numbers::pi * freqHz * i / sampleRate)));
        putLe(pcm, quint16(v), 2); // left
        putLe(pcm, quint16(v), 2); // right
    }
    QByteArray out = "RIFF";
    // The RIFF size counts everything after this field: "WAVE", the 24-byte fmt chunk and the
    // 8-byte data header (36), plus the samples.
    putLe(out, 36 + pcm.size(), 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2);                  // PCM
    putLe(out, 2, 2);                  // channels
    putLe(out, sampleRate, 4);
    // A frame holds two 16-bit channels, 4 bytes, hence the rate times 4 and a block align of 4.
    putLe(out, sampleRate * 4, 4);     // bytes per second
    putLe(out, 4, 2);                  // block align
    putLe(out, 16, 2);                 // bits
    out += "data";
    putLe(out, pcm.size(), 4);
    out += pcm;
    return writeFile(path, out);
}

bool writeMidiFile(const QString &path, const QList<MidiNote> &notes, int program)
{
    QByteArray track;
    // Tempo 500000 µs per quarter note (120 bpm).
    putVlq(track, 0);
    track += QByteArray::fromHex("ff5103");
    putBe(track, 500000, 3);
    putVlq(track, 0);
    track.append(char(0xc0)).append(char(program & 0x7f));
    // Each note starts at delta 0 after the previous one ends and lasts n.ticks, so the notes play
    // back to back with no rests; 480 ticks is one quarter note, half a second.
    for (const MidiNote &n : notes) {
        putVlq(track, 0);
        track.append(char(0x90)).append(char(n.key & 0x7f)).append(char(n.velocity & 0x7f));
        putVlq(track, quint32(n.ticks));
        track.append(char(0x80)).append(char(n.key & 0x7f)).append(char(0));
    }
    putVlq(track, 0);
    track += QByteArray::fromHex("ff2f00");

    QByteArray out = "MThd";
    putBe(out, 6, 4);
    putBe(out, 0, 2);   // type 0
    putBe(out, 1, 2);   // one track
    putBe(out, 480, 2); // ticks per quarter note
    out += "MTrk";
    putBe(out, track.size(), 4);
    out += track;
    return writeFile(path, out);
}

bool writeM3u(const QString &path, const QStringList &entries)
{
    return writeFile(path, (entries.join(QStringLiteral("\n")) + QStringLiteral("\n")).toUtf8());
}

bool writeAsx(const QString &path, const QStringList &entries)
{
    QString text = QStringLiteral("<asx version=\"3.0\">\n  <title>test</title>\n");
    for (const QString &e : entries) {
        // Entries with a scheme are used as given; others become file URLs, escaped for the
        // attribute.
        const QString href = e.contains(QStringLiteral("://")) ? e : QUrl::fromLocalFile(e).toString();
        text += QStringLiteral("  <entry><ref href=\"%1\"/></entry>\n").arg(href.toHtmlEscaped());
    }
    text += QStringLiteral("</asx>\n");
    return writeFile(path, text.toUtf8());
}

bool encodeWithVlc(const QString &input, const QString &output, const QString &codec)
{
    // MP3 goes out as a bare stream; every other codec goes into an ASF container, whose preroll
    // is then cleared.
    const QString mux = codec == QLatin1String("mp3") ? QStringLiteral("dummy") : QStringLiteral("asf");
    const QByteArray option = QStringLiteral(":sout=#transcode{acodec=%1,ab=128}:std{access=file,mux=%2,dst=\"%3\"}")
                                  .arg(codec, mux, output)
                                  .toUtf8();
    const char *args[] = {"--no-video", "--quiet", "--no-sout-video"};
    libvlc_instance_t *vlc = libvlc_new(3, args);
    if (!vlc)
        return false;
    libvlc_media_t *media = libvlc_media_new_path(vlc, QFile::encodeName(input).constData());
    libvlc_media_add_option(media, option.constData());
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_play(player);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms until the player ends, fails, or 30 s have passed.
    for (;;) {
        const libvlc_state_t state = libvlc_media_player_get_state(player);
        if (state == libvlc_Ended || state == libvlc_Error || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    // An output of 1000 bytes or less counts as a failed encode.
    if (QFileInfo(output).size() <= 1000)
        return false;
    return mux == QLatin1String("asf") ? clearAsfPreroll(output) : true;
}

HttpFileServer::HttpFileServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &HttpFileServer::onConnection);
}

HttpFileServer::~HttpFileServer() = default;

bool HttpFileServer::serve(const QString &filePath, const QByteArray &contentType)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    body_ = file.readAll();
    contentType_ = contentType;
    name_ = QFileInfo(filePath).fileName();
    // The file is read whole into memory; the server listens once, on a local port the system
    // picks, and later calls only swap the file.
    return server_->isListening() || server_->listen(QHostAddress::LocalHost, 0);
}

QString HttpFileServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_->serverPort()).arg(name_);
}

void HttpFileServer::onConnection()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpFileServer::onReadable(QTcpSocket *socket)
{
    // Bytes of an unfinished head are kept on the socket in its "request" property until the blank
    // line ending the head arrives; what follows that line is kept for the next request.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("request", request);
        return;
    }
    socket->setProperty("request", request.mid(end + 4));
    ++requests_;
    const QString head = QString::fromLatin1(request.left(end));
    const bool isHead = head.startsWith(QLatin1String("HEAD "));

    qint64 first = 0, last = body_.size() - 1;
    bool partial = false;
    static const QRegularExpression rangeRe(QStringLiteral("\\r\\nRange:\\s*bytes=(\\d*)-(\\d*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = rangeRe.match(head);
    // Only a range with a start is taken: "bytes=900-2000" on a 1000-byte body gives 900 to 999,
    // while "bytes=-500" is ignored and the whole body is sent with 200.
    if (m.hasMatch() && !m.captured(1).isEmpty()) {
        first = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty())
            last = std::min<qint64>(last, m.captured(2).toLongLong());
        partial = true;
    }
    QByteArray reply;
    // A start past the body or after the end gets 416 with no body.
    if (first >= body_.size() || first > last) {
        reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        const qint64 length = last - first + 1;
        reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: " + contentType_ + "\r\n";
        reply += "Accept-Ranges: bytes\r\n";
        reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (partial)
            reply += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                     + QByteArray::number(body_.size()) + "\r\n";
        reply += "Connection: close\r\n\r\n";
        // A HEAD request gets the same headers, Content-Length included, without the bytes.
        if (!isHead)
            reply += body_.mid(first, length);
    }
    socket->write(reply);
    // Every reply closes the connection once it is written.
    socket->disconnectFromHost();
}

} // namespace vododa::test
