#include "editor/qhpfile.h"

#include "core/timetext.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace vododa {

namespace {

const QString yes = QStringLiteral("是");
const QString no = QStringLiteral("否");
const QString eol = QStringLiteral("\r\n");

// Converts with iconv; false when a character cannot be converted (strict).
bool convert(const char *to, const char *from, const QByteArray &in, QByteArray &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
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

// GBK (read as its superset GB18030); a byte that is no character becomes U+FFFD.
QString fromGbk(const QByteArray &bytes)
{
    QByteArray out;
    if (convert("UTF-8", "GB18030", bytes, out))
        return QString::fromUtf8(out);
    // Decode piece by piece, replacing what cannot be read.
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar c = static_cast<uchar>(bytes.at(i));
        if (c < 0x80) {
            text += QLatin1Char(char(c));
            ++i;
            continue;
        }
        bool done = false;
        for (int len : {2, 4}) {
            if (i + len > bytes.size())
                break;
            QByteArray piece;
            if (convert("UTF-8", "GB18030", bytes.mid(i, len), piece)) {
                text += QString::fromUtf8(piece);
                i += len;
                done = true;
                break;
            }
        }
        if (!done) {
            text += QChar(0xFFFD);
            ++i;
        }
    }
    return text;
}

bool isFlag(const QString &s)
{
    return s == yes || s == no;
}

QString quoted(const QString &s)
{
    return QStringLiteral("“") + s + QStringLiteral("”");
}

QString lineError(int line, const QString &what)
{
    return QStringLiteral("计划文件第%1行%2，无法导入计划！").arg(line).arg(what);
}

} // namespace

QString QhpFile::decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromGbk(bytes);
}

QByteArray QhpFile::encode(const QString &text)
{
    QByteArray gbk;
    if (convert("GBK", "UTF-8", text.toUtf8(), gbk))
        return gbk;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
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
    QStringList lines = decode(bytes).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    // A final line end ends the last line; it starts no further line.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();

    if (lines.isEmpty() || lines.at(0) != QLatin1String(header)) {
        r.error = QStringLiteral("错误的QHvododa存档文件!");
        return r;
    }
    if (lines.size() < 2) {
        r.error = QStringLiteral("计划文件在第2行之前就结束了，缺少计划名，无法导入计划！");
        return r;
    }
    r.plan.name = lines.at(1).trimmed();
    if (r.plan.name.isEmpty()) {
        r.error = QStringLiteral("数据有误!");
        return r;
    }

    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    qsizetype at = 2; // index of the next line
    while (at < lines.size()) {
        if (at + 11 > lines.size()) {
            r.error =
                QStringLiteral("计划文件在第%1行意外结束：最后一个铃点不完整（每个铃点应有11行），"
                               "无法导入计划！")
                    .arg(lines.size() + 1);
            r.plan.points.clear();
            return r;
        }
        const auto line = [&](int k) { return lines.at(at + k); };
        const auto lineNo = [&](int k) { return int(at + k + 1); };
        BellRow p;
        p.plan = r.plan.name;
        p.playtime = line(0).trimmed();
        if (!parseTimeText(p.playtime)) {
            r.error = lineError(lineNo(0),
                                QStringLiteral("的播放时间") + quoted(line(0)) +
                                    QStringLiteral("不是正确的时间"));
            break;
        }
        p.playname = line(1).trimmed();
        if (!line(2).isEmpty()) {
            p.endtime = line(2).trimmed();
            p.endtimeNull = false;
            if (!p.endtime.isEmpty() && !parseTimeText(p.endtime)) {
                r.error = lineError(lineNo(2),
                                    QStringLiteral("的结束时间") + quoted(line(2)) +
                                        QStringLiteral("不是正确的时间"));
                break;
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
        at += 11;
    }
    if (!r.error.isEmpty())
        r.plan.points.clear();
    return r;
}

bool QhpFile::exportPlan(Store &store, const QString &name, const QString &path)
{
    const QByteArray bytes = write(name, store.planPoints(name));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QhpFile::Imported QhpFile::importPlan(Store &store, const QString &path)
{
    Imported out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("无法打开计划文件") + quoted(path) + QStringLiteral("！");
        return out;
    }
    if (f.size() > maxBytes) {
        out.error = QStringLiteral("错误的QHvododa存档文件!");
        return out;
    }
    const QByteArray bytes = f.readAll();
    f.close();

    QhpRead r = read(bytes);
    // The name is tested before the points, as the operator knows it: a wrong header or an
    // empty name first, then a name already taken, then the points' own form.
    if (!r.plan.name.isEmpty() && store.planExists(r.plan.name)) {
        out.error = r.plan.name + QStringLiteral(" 计划已存在于计划列表中，无法导入计划！");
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
