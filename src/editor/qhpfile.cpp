#include "editor/qhpfile.h"

#include "core/exportfile.h"

#include "core/sysfile.h"
#include "core/timetext.h"
#include "core/nametext.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iconv.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa {

namespace {

const QString yes = QStringLiteral("是");
const QString no = QStringLiteral("否");
const QString eol = QStringLiteral("\r\n");
const QByteArray bom("\xEF\xBB\xBF");

// Converts with iconv; false when a character cannot be converted (strict).
bool convert(const char *to, const char *from, QByteArrayView in, QByteArray &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = static_cast<size_t>(in.size());
    char *dst = out.data();
    size_t dstLeft = static_cast<size_t>(out.size());
    bool ok = true;
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - static_cast<qsizetype>(dstLeft));
    return ok;
}

// GBK text, read as its superset GB18030; nullopt when a byte is no character of it. With
// windows set, a text GB18030 refuses is tried once more as Windows reads GBK (code page 936,
// where the byte 0x80 is the euro sign).
std::optional<QString> fromGbk(QByteArrayView bytes, bool windows)
{
    QByteArray utf8;
    if (convert("UTF-8", "GB18030", bytes, utf8))
        return QString::fromUtf8(utf8);
    if (windows && convert("UTF-8", "CP936", bytes, utf8))
        return QString::fromUtf8(utf8);
    return std::nullopt;
}

// Whether bytes without a byte-order mark read back as the text: as UTF-8 when they are valid
// UTF-8 (as the reader takes them), otherwise as GB18030, which every GBK reader shares.
bool readsBackAs(const QByteArray &bytes, const QString &text)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes) == text;
    const std::optional<QString> back = fromGbk(bytes, false);
    return back && *back == text;
}

// The lines of a plan file, taken one after the other and decoded as they are taken. A line
// ends at LF, a CR before it is dropped; a final line end starts no further line.
class Lines {
public:
    explicit Lines(const QByteArray &bytes)
        : data_(bytes)
    {
        if (bytes.startsWith(bom)) {
            at_ = bom.size();
            utf8_ = true;
        } else {
            utf8_ = QByteArrayView(bytes).isValidUtf8();
        }
        count_ = int(data_.count('\n'));
        const qsizetype lastEnd = data_.lastIndexOf('\n');
        QByteArrayView tail = QByteArrayView(data_).sliced(std::max(lastEnd + 1, at_));
        if (tail.endsWith('\r'))
            tail.chop(1);
        if (!tail.isEmpty())
            ++count_;
    }

    int count() const { return count_; }
    bool atEnd() const { return taken_ >= count_; }
    // The number (from 1) of the line next() gives.
    int nextNumber() const { return taken_ + 1; }

    QByteArrayView nextRaw()
    {
        qsizetype end = data_.indexOf('\n', at_);
        if (end < 0)
            end = data_.size();
        QByteArrayView line = QByteArrayView(data_).sliced(at_, end - at_);
        if (line.endsWith('\r'))
            line.chop(1);
        at_ = end + 1;
        ++taken_;
        return line;
    }

    // The next line as text; nullopt when its bytes are neither the file's UTF-8 nor GBK.
    std::optional<QString> next()
    {
        const QByteArrayView raw = nextRaw();
        if (utf8_) {
            if (!raw.isValidUtf8())
                return std::nullopt;
            return QString::fromUtf8(raw);
        }
        return fromGbk(raw, true);
    }

private:
    const QByteArray &data_;
    qsizetype at_ = 0;
    bool utf8_ = false;
    int count_ = 0;
    int taken_ = 0;
};

bool isFlag(const QString &s)
{
    return s == yes || s == no;
}

QString quoted(const QString &s)
{
    return QStringLiteral("“") + excerpt(s) + QStringLiteral("”");
}

QString lineError(int line, const QString &what)
{
    return QStringLiteral("计划文件第%1行%2，无法导入计划！").arg(line).arg(what);
}

QString undecodable(int line)
{
    return lineError(line, QStringLiteral("有无法识别的字节（既不是UTF-8也不是GBK的文字）"));
}

// A time text as the editor writes it (7:05:00); nullopt when it is no time of day.
std::optional<QString> canonicalTime(const QString &text)
{
    const std::optional<QTime> t = parseTimeText(text);
    if (!t)
        return std::nullopt;
    return timetext(*t);
}

// ---- the files themselves ------------------------------------------------------------------

QString shownPath(const QString &path)
{
    return QStringLiteral("“") + excerpt(QDir::toNativeSeparators(path), 200) + QStringLiteral("”");
}

struct FileBytes {
    QByteArray bytes;
    QString error;
};

// Reads a plan file: only a regular file (or a link to one) is opened, never in a way that
// waits (a pipe without a writer, a device), and at most maxBytes + 1 of it are read.
FileBytes readPlanFile(const QString &path, qint64 maxBytes)
{
    FileBytes r;
    const QString cannotOpen =
        QStringLiteral("无法打开计划文件") + shownPath(path) + QStringLiteral("！");
    const auto kindError = [&](mode_t mode) {
        return S_ISDIR(mode)
            ? shownPath(path) + QStringLiteral("是一个文件夹，不是计划文件，无法导入计划！")
            : shownPath(path) +
                QStringLiteral("不是普通文件（而是设备、管道或套接字），无法导入计划！");
    };
    const QString tooLarge = QStringLiteral("计划文件") + shownPath(path) +
        QStringLiteral("太大（超过%1 MB），不是计划文件，无法导入计划！").arg(maxBytes >> 20);

    // The kind is checked before the file is opened: opening a device or a serial line can
    // itself do something, opening a pipe can wait for a writer.
    struct stat st { };
    if (sysfile::stat(path, &st) != 0) {
        r.error = cannotOpen;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = kindError(st.st_mode);
        return r;
    }
    const int fd = sysfile::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.error = cannotOpen;
        return r;
    }
    // What was opened may not be what was looked at a moment ago.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = kindError(st.st_mode);
        ::close(fd);
        return r;
    }
    if (st.st_size > maxBytes) {
        r.error = tooLarge;
        ::close(fd);
        return r;
    }
    // The size may change while it is read: never more than maxBytes + 1 bytes.
    char chunk[65536];
    for (;;) {
        const qint64 room = maxBytes + 1 - r.bytes.size();
        if (room <= 0)
            break;
        const ssize_t n = ::read(fd, chunk, size_t(std::min<qint64>(room, sizeof chunk)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {QByteArray(), cannotOpen};
        }
        if (n == 0)
            break;
        r.bytes.append(chunk, n);
    }
    ::close(fd);
    if (r.bytes.size() > maxBytes)
        return {QByteArray(), tooLarge};
    return r;
}

} // namespace

QByteArray QhpFile::encode(const QString &text)
{
    // The encoder's word is not enough: GBK as iconv writes it may hold bytes other GBK
    // readers take for something else (the euro sign as 0x80), or bytes that read as UTF-8.
    QByteArray gbk;
    if (convert("GBK", "UTF-8", text.toUtf8(), gbk) && readsBackAs(gbk, text))
        return gbk;
    return bom + text.toUtf8();
}

QByteArray QhpFile::write(const QString &name, const QList<BellRow> &points)
{
    QString text = QLatin1String(header) + eol + name + eol;
    for (const BellRow &p : points) {
        text += p.playtime + eol;
        text += p.playname + eol;
        text += (p.endtimeNull ? QStringLiteral(" ") : p.endtime) + eol;
        text += QString::number(p.volu) + eol;
        for (int i = 1; i <= 6; ++i)
            text += p.xq[i] + eol; // Monday … Saturday
        text += p.xq[0] + eol;     // Sunday
    }
    return encode(text);
}

QhpRead QhpFile::read(const QByteArray &bytes)
{
    QhpRead r;
    Lines lines(bytes);
    if (lines.atEnd() || lines.nextRaw() != QByteArrayView(header)) {
        r.error = QStringLiteral("错误的QHvododa存档文件!");
        return r;
    }
    if (lines.atEnd()) {
        r.error = QStringLiteral("计划文件在第2行之前就结束了，缺少计划名，无法导入计划！");
        return r;
    }
    const std::optional<QString> nameLine = lines.next();
    if (!nameLine) {
        r.error = undecodable(2);
        return r;
    }
    const QString name = nameLine->trimmed();
    if (name.isEmpty()) {
        r.error = QStringLiteral("数据有误!");
        return r;
    }
    if (hasControlCharacter(name)) {
        r.error = lineError(
            2, QStringLiteral("的计划名含有制表符、回车、换行等控制字符或看不见的字符"));
        return r;
    }
    if (nameTooLong(name)) {
        r.error = lineError(2, QStringLiteral("的计划名超过 %1 个字").arg(maxNameChars));
        return r;
    }
    r.plan.name = name;

    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    while (!lines.atEnd()) {
        const int first = lines.nextNumber(); // the number of the group's first line
        if (first + 10 > lines.count()) {
            r.error =
                QStringLiteral("计划文件在第%1行意外结束：最后一个铃点不完整（每个铃点应有11行），"
                               "无法导入计划！")
                    .arg(lines.count() + 1);
            break;
        }
        QString group[11];
        for (int k = 0; k < 11 && r.error.isEmpty(); ++k) {
            const std::optional<QString> text = lines.next();
            if (text)
                group[k] = *text;
            else
                r.error = undecodable(first + k);
        }
        if (!r.error.isEmpty())
            break;
        const auto line = [&](int k) { return group[k]; };
        const auto lineNo = [&](int k) { return first + k; };
        BellRow p;
        p.plan = r.plan.name;
        const std::optional<QString> playtime = canonicalTime(line(0).trimmed());
        if (!playtime) {
            r.error = lineError(lineNo(0),
                                QStringLiteral("的播放时间") + quoted(line(0)) +
                                    QStringLiteral("不是正确的时间"));
            break;
        }
        p.playtime = *playtime;
        p.playname = line(1).trimmed();
        if (!line(2).isEmpty()) {
            p.endtime = line(2).trimmed();
            p.endtimeNull = false;
            if (!p.endtime.isEmpty()) {
                const std::optional<QString> endtime = canonicalTime(p.endtime);
                if (!endtime) {
                    r.error = lineError(lineNo(2),
                                        QStringLiteral("的结束时间") + quoted(line(2)) +
                                            QStringLiteral("不是正确的时间"));
                    break;
                }
                p.endtime = *endtime;
            }
        }
        const QString vol = line(3).trimmed();
        if (!number.match(vol).hasMatch() || vol.toInt() > 100) {
            r.error = lineError(lineNo(3),
                                QStringLiteral("的音量") + quoted(line(3)) +
                                    QStringLiteral("不是0-100的整数"));
            break;
        }
        p.volu = vol.toInt();
        for (int k = 4; k <= 10; ++k) {
            const QString flag = line(k).trimmed();
            if (!isFlag(flag)) {
                r.error = lineError(lineNo(k),
                                    QStringLiteral("的星期标志") + quoted(line(k)) +
                                        QStringLiteral("应为“是”或“否”"));
                break;
            }
            // Lines 5-10: Monday (xq2) … Saturday (xq7); line 11: Sunday (xq1).
            p.xq[k == 10 ? 0 : k - 3] = flag;
        }
        if (!r.error.isEmpty())
            break;
        r.plan.points.append(p);
    }
    if (!r.error.isEmpty())
        r.plan.points.clear();
    return r;
}

QhpFile::Exported QhpFile::exportPlan(Store &store, const QString &name, const QString &path,
                                      const QStringList &ownFiles)
{
    Exported out;
    if (hasControlCharacter(name)) {
        out.error = QStringLiteral("计划名“%1”含有控制字符，写入计划文件后无法读回，"
                                   "请先给计划改名！计划没有导出。")
                        .arg(excerpt(name));
        return out;
    }
    QStringList own = ownFiles;
    own.prepend(store.path());
    out.error = exportfile::refusal(path, own, shownPath(path), QStringLiteral("计划"));
    if (!out.error.isEmpty())
        return out;

    const QList<BellRow> points = store.planPoints(name);
    // A store that cannot be read gives no points: that read must have gone through to its
    // end, and the plan must still be found, or the empty list is a failure, not an empty plan.
    if (store.lastOutcome() != Store::Outcome::Done || !store.planExists(name)) {
        out.error = QStringLiteral("无法从数据文件读取计划“%1”（数据文件可能正被其他程序使用"
                                   "或已损坏），计划没有导出！")
                        .arg(excerpt(name));
        return out;
    }
    out.error =
        exportfile::write(path, write(name, points), own, shownPath(path), QStringLiteral("计划"));
    return out;
}

QhpRead QhpFile::readFile(const QString &path)
{
    const FileBytes file = readPlanFile(path, maxBytes);
    if (!file.error.isEmpty()) {
        QhpRead r;
        r.error = file.error;
        return r;
    }
    return read(file.bytes);
}

QhpFile::Imported QhpFile::importPlan(Store &store, const QString &path)
{
    Imported out;
    const FileBytes file = readPlanFile(path, maxBytes);
    if (!file.error.isEmpty()) {
        out.error = file.error;
        return out;
    }

    QhpRead r = read(file.bytes);
    // The name is tested before the points, as the operator knows it: a wrong header or an
    // empty name first, then a name already taken, then the points' own form.
    if (!r.plan.name.isEmpty() && store.planExists(r.plan.name)) {
        out.error =
            excerpt(r.plan.name) + QStringLiteral(" 计划已存在于计划列表中，无法导入计划！");
        return out;
    }
    if (!r.ok()) {
        out.error = r.error;
        return out;
    }
    if (!store.importPlan(r.plan.name, r.plan.points)) {
        out.error = QStringLiteral("写入数据文件失败，计划没有导入！");
        return out;
    }
    out.name = r.plan.name;
    out.points = r.plan.points.size();
    return out;
}

} // namespace vododa
