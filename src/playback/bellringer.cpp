#include "playback/bellringer.h"

#include "core/logbook.h"
#include "core/settings.h"
#include "playback/heardcheck.h"
#include "playback/mediaplayer.h"
#include "playback/playlists.h"
#include "playback/targets.h"

#include <QProcess>

namespace vododa {

namespace {

const QString playedLine = QStringLiteral(":铃声播放成功！");
const QString failedLine = QStringLiteral(":铃声播放失败!请检查下列文件:");

} // namespace

BellRinger::BellRinger(AppSettings &settings, LogBook &log, MediaPlayer &player,
                       PlaylistMaker &playlists, RingHost &host, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , log_(log)
    , player_(player)
    , playlists_(playlists)
    , host_(host)
{
    connect(&player_, &MediaPlayer::error, this, &BellRinger::onplayererror);
}

void BellRinger::ringbell(const QString &target, const QString &stoptime, int index, int volume)
{
    if (target.isEmpty()) {
        log_.note(QStringLiteral("没有指定播放的文件！"));
        return;
    }
    const int quick = AppSettings::quickbellindex(target);
    const QString resolved = quick ? settings_.quickbells[quick - 1].target : target.trimmed();

    const QString path = startbell(resolved);
    if (path.isEmpty())
        return;

    host_.applyLockedVolume();
    if (player_.playState() == MediaPlayer::Playing)
        player_.stop();

    // Giving the source starts playback at once, so the level and the repeat count are set
    // first: otherwise the start of the bell would reach the amplifier at the last bell's level.
    const bool timed = !stoptime.isEmpty();
    player_.setRepeatCount(timed ? 200 : 1);
    player_.setVolume(playervolume(volume));
    player_.setSource(path);
    host_.armStopWatch(timed ? stoptime : QString());
    // Listening starts once the bell is under way, so it never holds up its first sound.
    if (heard_)
        heard_->bellStarted(resolved, path);

    if (index >= 1 && index <= host_.entryCount())
        host_.markPlayed(index);
}

QString BellRinger::startbell(const QString &target)
{
    const QString trimmed = target.trimmed();
    QString resolved = trimmed;
    const int kind = targetkind(resolved, settings_);

    switch (kind) {
    case TargetProgram: {
        // Run directly, never through a shell: the program with its switches as arguments.
        const TargetParts parts = splitswitches(settings_.fullpath(trimmed), settings_);
        const QStringList arguments = QProcess::splitCommand(parts.switches);
        if (QProcess::startDetached(resolved, arguments)) {
            log_.note(trimmed + QStringLiteral(" 执行成功！"));
            if (heard_)
                heard_->bellStarted(trimmed, QString()); // counted; its sound is its own
        } else
            log_.noteRaw(failedLine + target);
        return QString();
    }
    case TargetPlayable:
        log_.noteRaw(playedLine);
        return settings_.fullpath(trimmed);
    case TargetFolder: {
        const QString list = playlists_.makeplaylist(settings_.fullpath(trimmed));
        // A folder without music still counts as started; a playlist that could not be
        // written (temp1.m3u / temp2.m3u not writable) is a failure, and nothing plays.
        log_.noteRaw(playlists_.lastWriteFailed() ? failedLine + target : playedLine);
        return list;
    }
    default:
        log_.noteRaw(failedLine + target);
        return QString();
    }
}

void BellRinger::onplayererror()
{
    log_.note(QStringLiteral(
        "播放器产生错误，可能是音乐文件丢失或格式不对造成的！请检查下一行显示的的音乐文件"));
}

} // namespace vododa

namespace vododa {

void BellRinger::cue(const QString &target)
{
    // The target as ringbell will resolve it, without a word in the log, no program run and
    // no playlist built: only a playable file is cued. A stream is not (it would be fetched
    // seconds early), nor a folder (its playlist is made when the bell rings).
    if (target.isEmpty())
        return;
    const int quick = AppSettings::quickbellindex(target);
    const QString trimmed = (quick ? settings_.quickbells[quick - 1].target : target).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return;
    QString probe = trimmed;
    if (targetkind(probe, settings_) != TargetPlayable)
        return;
    player_.cue(settings_.fullpath(trimmed));
}

} // namespace vododa
