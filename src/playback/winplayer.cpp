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

// Media Foundation's player reports here, on the UI thread (through its hidden window).
struct WinPlayer::Callback final : IMFPMediaPlayerCallback {
    explicit Callback(WinPlayer *p)
        : owner(p)
    {
    }
    WinPlayer *owner;
    LONG refs = 1;
    quint64 generation = 0;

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

    // An event of an item given before the last stop is stale.
    bool current(IMFPMediaItem *item) const
    {
        DWORD_PTR data = 0;
        return item && SUCCEEDED(item->GetUserData(&data)) && quint64(data) == generation;
    }

    // The end of an entry is handled after the callback has returned: the next entry is
    // opened with a waiting call, which the player's own callback must not make.
    void ended(bool failed)
    {
        const quint64 at = generation;
        WinPlayer *p = owner;
        QTimer::singleShot(0, p, [this, p, at, failed] {
            if (owner == p && generation == at)
                p->entryEnded(failed);
        });
    }

    void STDMETHODCALLTYPE OnMediaPlayerEvent(MFP_EVENT_HEADER *event) override
    {
        if (!owner || !owner->playing_)
            return;
        switch (event->eEventType) {
        case MFP_EVENT_TYPE_MEDIAITEM_CREATED: {
            // The file is opened: it becomes the player's item (set asynchronously too).
            auto *created = MFP_GET_MEDIAITEM_CREATED_EVENT(event);
            if (!current(created->pMediaItem))
                return;
            if (FAILED(event->hrEvent) || FAILED(owner->player_->SetMediaItem(created->pMediaItem)))
                ended(true);
            return;
        }
        case MFP_EVENT_TYPE_MEDIAITEM_SET: {
            auto *set = MFP_GET_MEDIAITEM_SET_EVENT(event);
            if (!current(set->pMediaItem))
                return;
            if (FAILED(event->hrEvent)) {
                ended(true);
                return;
            }
            owner->player_->SetVolume(amplitude(owner->volume_));
            if (FAILED(owner->player_->Play()))
                ended(true);
            return;
        }
        case MFP_EVENT_TYPE_PLAYBACK_ENDED: {
            auto *end = MFP_GET_PLAYBACK_ENDED_EVENT(event);
            if (current(end->pMediaItem))
                ended(FAILED(event->hrEvent));
            return;
        }
        case MFP_EVENT_TYPE_ERROR:
            if (FAILED(event->hrEvent))
                ended(true);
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
}

WinPlayer::~WinPlayer()
{
    closeCurrent();
    if (player_) {
        player_->Shutdown();
        player_->Release();
    }
    if (callback_) {
        callback_->owner = nullptr;
        callback_->Release();
    }
    // Media Foundation stays started for the rest of the process: its worker threads may
    // still be winding down the player just released.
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

bool WinPlayer::ensurePlayer()
{
    if (player_)
        return true;
    if (!comStarted_) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        MFStartup(MF_VERSION, MFSTARTUP_FULL);
        comStarted_ = true;
    }
    if (!callback_)
        callback_ = new Callback(this);
    return SUCCEEDED(
        MFPCreateMediaPlayer(nullptr, FALSE, MFP_OPTION_NONE, callback_, nullptr, &player_));
}

void WinPlayer::setSource(const QString &source)
{
    closeCurrent();
    playing_ = false;
    source_ = source;
    if (!source.isEmpty() && autoStart_)
        start();
}

void WinPlayer::start()
{
    entries_ = entriesOf(source_);
    entry_ = 0;
    playsLeft_ = repeatCount_;
    failedInRow_ = 0;
    if (entries_.isEmpty()) {
        emit error();
        return;
    }
    playing_ = true;
    playEntry();
}

void WinPlayer::playEntry()
{
    const QString path = QDir::toNativeSeparators(entries_.at(entry_));
    if (isMidi(path)) {
        mci(QStringLiteral("open \"%1\" type sequencer alias %2")
                .arg(path, QString::fromWCharArray(midiAlias)));
        midiOpen_ = true;
        const DWORD level = DWORD(std::lround(amplitude(volume_) * 0xFFFF));
        midiOutSetVolume(reinterpret_cast<HMIDIOUT>(UINT_PTR(MIDI_MAPPER)), level | (level << 16));
        if (mci(QStringLiteral("play %1 from 0").arg(QString::fromWCharArray(midiAlias)))
                .isNull()) {
            QTimer::singleShot(0, this, [this] { entryEnded(true); });
            return;
        }
        midiPoll_.start();
        return;
    }
    // Opened asynchronously: a waiting open, made while the player's session still winds down
    // the file before, can wait on that session for ever (Wine's player does).
    if (!ensurePlayer() ||
        FAILED(player_->CreateMediaItemFromURL(reinterpret_cast<const wchar_t *>(path.utf16()),
                                               FALSE, DWORD_PTR(callback_->generation),
                                               nullptr))) {
        QTimer::singleShot(0, this, [this] { entryEnded(true); });
        return;
    }
}

void WinPlayer::entryEnded(bool failed)
{
    if (!playing_)
        return;
    if (!failed && entries_.size() == 1 && playsLeft_ > 1 && player_ && !midiOpen_) {
        // One file repeated: played again from its start, without opening it anew.
        --playsLeft_;
        PROPVARIANT start;
        PropVariantInit(&start);
        start.vt = VT_I8;
        start.hVal.QuadPart = 0;
        if (SUCCEEDED(player_->SetPosition(MFP_POSITIONTYPE_100NS, &start)) &&
            SUCCEEDED(player_->Play()))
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
    if (callback_)
        ++callback_->generation;
    if (player_) {
        // A player of its own for every bell: Wine's player sounds only its first item.
        player_->Stop();
        player_->ClearMediaItem();
        player_->Shutdown();
        player_->Release();
        player_ = nullptr;
    }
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
    if (player_)
        player_->SetVolume(amplitude(centibels));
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
    if (!player_ || !playing_)
        return 0;
    PROPVARIANT length;
    PropVariantInit(&length);
    double seconds = 0;
    if (SUCCEEDED(player_->GetDuration(MFP_POSITIONTYPE_100NS, &length)) && length.vt == VT_UI8)
        seconds = double(length.uhVal.QuadPart) / 1e7;
    PropVariantClear(&length);
    return seconds;
}

} // namespace vododa
