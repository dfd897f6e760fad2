// What the check of heard bells does the same wherever it runs: which sources it judges, how
// a verdict is reported, the day's figures closed into the day file at the date change, and
// the texts of its verdicts.
#include "playback/heardcheck.h"

#include "core/clock.h"
#include "core/logbook.h"
#include "core/sysfile.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa {

namespace {
constexpr qint64 PlaylistReadLimit = 1 << 20;
}

bool HeardCheck::judgeable(const QString &source)
{
    if (source.isEmpty() || source.contains(QLatin1String("://")))
        return false;
    const QString suffix = QFileInfo(source).suffix().toLower();
    if (suffix != QLatin1String("m3u") && suffix != QLatin1String("asx") &&
        suffix != QLatin1String("wax"))
        return true;
    // A playlist of files is judged; one that names a stream is not. Only a regular file is
    // read, opened without waiting (a pipe named like a playlist would hold the bell up), and
    // only its beginning.
    struct stat st;
    if (sysfile::stat(source, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    const int fd = sysfile::open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;
    QByteArray head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(PlaylistReadLimit);
        qsizetype got = 0;
        while (got < head.size()) {
            const auto n = ::read(fd, head.data() + got, unsigned(head.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        head.truncate(got);
    }
    ::close(fd);
    static const QRegularExpression stream(
        QStringLiteral("\\b(?:https?|mms[htu]?|rtsps?|rtmp[a-z]?|udp|rtp|ftp)://"),
        QRegularExpression::CaseInsensitiveOption);
    return !stream.match(QString::fromLatin1(head)).hasMatch();
}

void HeardCheck::report(Verdict verdict, Reason reason, int percent)
{
    QString line;
    if (verdict == Verdict::Silent) {
        ++silent_;
        line = QStringLiteral("%1 的铃声无声：%2（%3）")
                   .arg(bellTime_, reasonText(reason, percent), target_);
        log_.note(line);
    } else {
        log_.dayFileNote(verdictText(verdict, bellTime_, target_));
    }
    emit judged(verdict, reason, line);
    if (verdict == Verdict::Silent)
        emit silentBell(line);
}

void HeardCheck::closeDay()
{
    log_.dayFileNote(day_, summaryText(played_, silent_));
    played_ = 0;
    silent_ = 0;
    day_ = clock_.now().date();
}

void HeardCheck::dateChanged()
{
    if (clock_.now().date() != day_)
        closeDay();
}

QString HeardCheck::reasonText(Reason reason, int percent)
{
    switch (reason) {
    case Reason::Muted:
        return QStringLiteral("输出已静音");
    case Reason::LowVolume:
        return QStringLiteral("输出音量为 %1%").arg(percent);
    case Reason::NoSound:
        return QStringLiteral("没有声音到达输出");
    case Reason::NoDevice:
        return QStringLiteral("没有输出设备");
    case Reason::None:
        break;
    }
    return QString();
}

QString HeardCheck::verdictText(Verdict verdict, const QString &bellTime, const QString &target)
{
    return (verdict == Verdict::Heard ? QStringLiteral("%1 的铃声已听到（%2）")
                                      : QStringLiteral("%1 的铃声未作判断（%2）"))
        .arg(bellTime, target);
}

QString HeardCheck::summaryText(int played, int silent)
{
    return QStringLiteral("%1 个铃声已播出，%2 个无声").arg(played).arg(silent);
}

} // namespace vododa
