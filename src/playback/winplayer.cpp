#include "playback/winplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <windows.h>
// After windows.h, whose types they use:
#include <mfapi.h>
#include <mfplay.h>
#include <mmsystem.h>

#include <cmath>

namespace vododa {

namespace {

constexpr qint64 playlistLimit = 1024 * 1024;
const wchar_t midiAlias[] = L"vododa_midi";

bool isMidi(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi") ||
        suffix == QLatin1String("rmi");
}

QString mci(const QString &command)
{
    wchar_t answer[128] = {};
    if (mciSendStringW(reinterpret_cast<const wchar_t *>(command.utf16()), answer, 128, nullptr) !=
        0)
        return QString();
    return QString::fromWCharArray(answer);
}

} // namespace

// How long a cue waits for its source unless told otherwise.
constexpr int defaultCueTimeoutMs = 15000;

// Media Foundation's player reports here, on the UI thread (through its hidden window). One
// callback for each session; a closed session's callback has no owner.
struct WinPlayer::Callback final : IMFPMediaPlayerCallback {
    Callback(WinPlayer *p, quint64 session)
        : owner(p)
        , id(session)
    {
    }
    WinPlayer *owner;
    const quint64 id;
    LONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFPMediaPlayerCallback)) {
            *out = static_cast<IMFPMediaPlayerCallback *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&refs);
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    // The session's own item (its user data is the session's number).
    bool ours(IMFPMediaItem *item) const
    {
        DWORD_PTR data = 0;
        return item && SUCCEEDED(item->GetUserData(&data)) && quint64(data) == id;
    }

    // The end of an entry, and a cue that failed, are handled after the callback has
    // returned: a player is not shut down inside its own callback.
    void failed(bool cue, bool failure = true)
    {
        WinPlayer *p = owner;
        const quint64 session = id;
        if (cue) {
            p->cue_.failed = true; // not taken while its drop waits
            QTimer::singleShot(0, p, [p, session] {
                if (p->cue_.id == session)
                    p->dropCue();
            });
        } else {
            QTimer::singleShot(0, p, [p, session, failure] {
                if (p->now_.id == session && p->playing_)
                    p->entryEnded(failure);
            });
        }
    }

    void STDMETHODCALLTYPE OnMediaPlayerEvent(MFP_EVENT_HEADER *event) override
    {
        WinPlayer *p = owner;
        if (!p)
            return;
        const bool cue = p->cue_.id == id;
        if (!cue && !(p->now_.id == id && p->playing_))
            return;
        Session &s = cue ? p->cue_ : p->now_;
        switch (event->eEventType) {
        case MFP_EVENT_TYPE_MEDIAITEM_CREATED: {
            // The file is opened: it becomes the player's item (set asynchronously too).
            auto *created = MFP_GET_MEDIAITEM_CREATED_EVENT(event);
            if (!ours(created->pMediaItem))
                return;
            if (FAILED(event->hrEvent) || FAILED(s.player->SetMediaItem(created->pMediaItem)))
                failed(cue);
            return;
        }
        case MFP_EVENT_TYPE_MEDIAITEM_SET: {
            auto *set = MFP_GET_MEDIAITEM_SET_EVENT(event);
            if (!ours(set->pMediaItem))
                return;
            if (FAILED(event->hrEvent)) {
                failed(cue);
                return;
            }
            s.ready = true;
            if (cue)
                return; // held until its source is given
            s.player->SetVolume(amplitude(p->volume_));
            if (FAILED(s.player->Play()))
                failed(false);
            return;
        }
        case MFP_EVENT_TYPE_PLAY:
            if (!cue && SUCCEEDED(event->hrEvent) && p->startDelay_ < 0)
                p->startDelay_ = p->sinceSource_.elapsed();
            return;
        case MFP_EVENT_TYPE_PLAYBACK_ENDED: {
            auto *end = MFP_GET_PLAYBACK_ENDED_EVENT(event);
            if (!cue && ours(end->pMediaItem))
                failed(false, FAILED(event->hrEvent));
            return;
        }
        case MFP_EVENT_TYPE_ERROR:
            if (FAILED(event->hrEvent))
                failed(cue);
            return;
        default:
            return;
        }
    }
};

WinPlayer::WinPlayer(QObject *parent)
    : MediaPlayer(parent)
{
    midiPoll_.setInterval(200);
    connect(&midiPoll_, &QTimer::timeout, this, &WinPlayer::pollMidi);
    cueTimer_.setSingleShot(true);
    cueTimer_.setInterval(defaultCueTimeoutMs);
    connect(&cueTimer_, &QTimer::timeout, this, &WinPlayer::dropCue);
}

WinPlayer::~WinPlayer()
{
    closeCurrent();
    close(cue_);
    // Media Foundation stays started for the rest of the process: its worker threads may
    // still be winding down the players just released.
}

float WinPlayer::amplitude(int centibels)
{
    if (centibels >= 0)
        return 1.0f;
    return float(std::pow(10.0, centibels / 2000.0));
}

QStringList WinPlayer::entriesOf(const QString &source)
{
    const QFileInfo info(source);
    const QString suffix = info.suffix().toLower();
    const bool m3u = suffix == QLatin1String("m3u");
    if (!m3u && suffix != QLatin1String("asx") && suffix != QLatin1String("wax"))
        return {source};
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {source};
    const QByteArray bytes = file.read(playlistLimit);
    // Playlists are written in UTF-8 or in the ANSI code page.
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter))
        text = QString::fromLocal8Bit(bytes);
    QStringList names;
    if (m3u) {
        for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
            const QString name = line.trimmed();
            if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')))
                names << name;
        }
    } else {
        static const QRegularExpression ref(QStringLiteral("<ref\\s+href\\s*=\\s*\"([^\"]*)\""),
                                            QRegularExpression::CaseInsensitiveOption);
        for (auto it = ref.globalMatch(text); it.hasNext();)
            names << it.next().captured(1).trimmed();
    }
    QStringList entries;
    const QDir folder = info.absoluteDir();
    for (const QString &name : names) {
        if (name.contains(QLatin1String("://")) || QDir::isAbsolutePath(name))
            entries << name;
        else
            entries << QDir::cleanPath(folder.absoluteFilePath(name));
    }
    return entries;
}

bool WinPlayer::startMediaFoundation()
{
    if (!mfStarted_) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        mfStarted_ = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
    }
    return mfStarted_;
}

// A player of its own for every file: Wine's player sounds only its first item.
bool WinPlayer::open(Session &session, const QString &path)
{
    close(session);
    if (!startMediaFoundation())
        return false;
    session.id = ++sessions_;
    session.callback = new Callback(this, session.id);
    // Opened asynchronously: a waiting open, made while the player's session still winds down
    // the file before, can wait on that session for ever (Wine's player does).
    const QString native = QDir::toNativeSeparators(path);
    if (FAILED(MFPCreateMediaPlayer(nullptr, FALSE, MFP_OPTION_NONE, session.callback, nullptr,
                                    &session.player)) ||
        FAILED(session.player->CreateMediaItemFromURL(
            reinterpret_cast<const wchar_t *>(native.utf16()), FALSE, DWORD_PTR(session.id),
            nullptr))) {
        close(session);
        return false;
    }
    ++filesOpened_;
    return true;
}

void WinPlayer::close(Session &session)
{
    if (session.callback)
        session.callback->owner = nullptr;
    if (session.player) {
        session.player->Stop();
        session.player->ClearMediaItem();
        session.player->Shutdown();
        session.player->Release();
    }
    if (session.callback)
        session.callback->Release();
    session = Session();
}

void WinPlayer::setSource(const QString &source)
{
    closeCurrent();
    playing_ = false;
    source_ = source;
    sinceSource_.start();
    startDelay_ = -1;
    if (!source.isEmpty() && autoStart_)
        start();
    else if (cue_.source != source)
        dropCue();
}

void WinPlayer::cue(const QString &source)
{
    if (source.isEmpty() || source.contains(QLatin1String("://")) || isMidi(source) ||
        entriesOf(source) != QStringList{source})
        return;
    if (cue_.source == source) {
        cueTimer_.start(); // asked for again: wait the whole time again
        return;
    }
    dropCue();
    if (!open(cue_, source))
        return;
    cue_.source = source;
    cueTimer_.start();
}

void WinPlayer::setCueTimeout(int ms)
{
    cueTimer_.setInterval(qMax(1, ms));
}

void WinPlayer::dropCue()
{
    cueTimer_.stop();
    close(cue_);
}

void WinPlayer::start()
{
    entries_ = entriesOf(source_);
    entry_ = 0;
    playsLeft_ = repeatCount_;
    failedInRow_ = 0;
    if (entries_.isEmpty()) {
        dropCue();
        emit error();
        return;
    }
    playing_ = true;
    if (takeCue())
        return;
    playEntry();
    // A cue for another file goes only now, so that closing it does not delay this start.
    dropCue();
}

bool WinPlayer::takeCue()
{
    if (!cue_.player || cue_.failed || cue_.source != source_ || entries_ != QStringList{source_})
        return false;
    cueTimer_.stop();
    now_ = cue_;
    cue_ = Session();
    if (now_.ready) {
        // Opened and set: it plays now. Otherwise it plays as soon as its item is set.
        now_.player->SetVolume(amplitude(volume_));
        if (FAILED(now_.player->Play()))
            now_.callback->failed(false);
    }
    return true;
}

void WinPlayer::playEntry()
{
    const QString path = entries_.at(entry_);
    if (isMidi(path)) {
        mci(QStringLiteral("open \"%1\" type sequencer alias %2")
                .arg(QDir::toNativeSeparators(path), QString::fromWCharArray(midiAlias)));
        midiOpen_ = true;
        const DWORD level = DWORD(std::lround(amplitude(volume_) * 0xFFFF));
        midiOutSetVolume(reinterpret_cast<HMIDIOUT>(UINT_PTR(MIDI_MAPPER)), level | (level << 16));
        if (mci(QStringLiteral("play %1 from 0").arg(QString::fromWCharArray(midiAlias)))
                .isNull()) {
            failLater();
            return;
        }
        midiPoll_.start();
        return;
    }
    if (!open(now_, path))
        failLater();
}

void WinPlayer::failLater()
{
    const quint64 at = closed_;
    QTimer::singleShot(0, this, [this, at] {
        if (closed_ == at)
            entryEnded(true);
    });
}

void WinPlayer::entryEnded(bool failed)
{
    if (!playing_)
        return;
    if (!failed && entries_.size() == 1 && playsLeft_ > 1 && now_.player && !midiOpen_) {
        // One file repeated: played again from its start, without opening it anew.
        --playsLeft_;
        PROPVARIANT start;
        PropVariantInit(&start);
        start.vt = VT_I8;
        start.hVal.QuadPart = 0;
        if (SUCCEEDED(now_.player->SetPosition(MFP_POSITIONTYPE_100NS, &start)) &&
            SUCCEEDED(now_.player->Play()))
            return;
        ++playsLeft_;
    }
    closeCurrent();
    failedInRow_ = failed ? failedInRow_ + 1 : 0;
    if (failedInRow_ >= entries_.size()) {
        // Nothing of the list could be played: repeating it would only fail again.
        playing_ = false;
        emit error();
        return;
    }
    if (++entry_ >= entries_.size()) {
        entry_ = 0;
        if (--playsLeft_ <= 0) {
            playing_ = false;
            return;
        }
    }
    playing_ = true;
    playEntry();
}

void WinPlayer::pollMidi()
{
    if (!midiOpen_) {
        midiPoll_.stop();
        return;
    }
    const QString mode =
        mci(QStringLiteral("status %1 mode").arg(QString::fromWCharArray(midiAlias)));
    if (mode != QLatin1String("playing"))
        entryEnded(mode.isNull());
}

void WinPlayer::closeCurrent()
{
    ++closed_;
    close(now_);
    if (midiOpen_) {
        midiPoll_.stop();
        mci(QStringLiteral("close %1").arg(QString::fromWCharArray(midiAlias)));
        midiOpen_ = false;
    }
}

void WinPlayer::stop()
{
    closeCurrent();
    playing_ = false;
}

void WinPlayer::setVolume(int centibels)
{
    volume_ = centibels;
    if (now_.player)
        now_.player->SetVolume(amplitude(centibels));
    if (midiOpen_) {
        const DWORD level = DWORD(std::lround(amplitude(centibels) * 0xFFFF));
        midiOutSetVolume(reinterpret_cast<HMIDIOUT>(UINT_PTR(MIDI_MAPPER)), level | (level << 16));
    }
}

double WinPlayer::duration() const
{
    if (midiOpen_) {
        mci(QStringLiteral("set %1 time format milliseconds")
                .arg(QString::fromWCharArray(midiAlias)));
        return mci(QStringLiteral("status %1 length").arg(QString::fromWCharArray(midiAlias)))
                   .toDouble() /
            1000.0;
    }
    if (!now_.player || !playing_)
        return 0;
    PROPVARIANT length;
    PropVariantInit(&length);
    double seconds = 0;
    if (SUCCEEDED(now_.player->GetDuration(MFP_POSITIONTYPE_100NS, &length)) && length.vt == VT_UI8)
        seconds = double(length.uhVal.QuadPart) / 1e7;
    PropVariantClear(&length);
    return seconds;
}

} // namespace vododa
