#include "core/inifile.h"

#include "core/sysfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vododa {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading the file's bytes: a regular file only, opened without waiting, read with a bound.

enum class Found { File, Missing, Refused };

Found readBounded(const QString &path, QByteArray *bytes, QString *why)
{
    const auto notRegular = [&] {
        *why = QStringLiteral("设置文件 %1 不是普通文件，未读取也未改写；本次使用默认设置。")
                   .arg(path);
        return Found::Refused;
    };
    const auto unreadable = [&](int err) {
        *why = QStringLiteral("无法读取设置文件 %1（%2），未改写；本次使用默认设置。")
                   .arg(path, QString::fromLocal8Bit(strerror(err)));
        return Found::Refused;
    };
    // The kind first, so that a device is not even opened; then opened without waiting (a FIFO
    // without a writer would block the open) and the kind checked again on what was opened.
    struct stat st;
    if (sysfile::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Found::Missing : unreadable(errno);
    if (!S_ISREG(st.st_mode))
        return notRegular();
    const int fd = sysfile::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Found::Missing : unreadable(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular();
    }
    // Room for what the file holds now, grown should it grow meanwhile, up to one byte over
    // the limit (which tells a file that is too big).
    bytes->resize(qMin<qint64>(st.st_size, IniFile::maxBytes) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (got > IniFile::maxBytes)
                break;
            bytes->resize(qMin<qint64>(2 * got, IniFile::maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes->data() + got, static_cast<size_t>(bytes->size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            bytes->clear();
            return unreadable(err);
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes->truncate(got);
    if (got > IniFile::maxBytes) {
        bytes->clear();
        *why = QStringLiteral("设置文件 %1 大于 %2 MB，未读取也未改写；本次使用默认设置。")
                   .arg(path)
                   .arg(IniFile::maxBytes / (1024 * 1024));
        return Found::Refused;
    }
    return Found::File;
}

// ---------------------------------------------------------------------------------------------
// The file as lines: each line's bytes kept as they stand, with its decoded text.

enum class Codec { Utf8, Gbk, Utf16Le, Utf16Be };

struct RawLine {
    QByteArray bytes;   // the line without its end
    QByteArray end;     // its line end as it stands; empty for a last line without one
    QString text;       // decoded
    bool fresh = false; // a new or changed line: its bytes are still to be made from text
    QString freshEnd;   // a line end still to be added
};

struct FileText {
    QByteArray bom;
    Codec codec = Codec::Utf8; // how a new or changed line is written
    QList<RawLine> lines;

    QByteArray bytes() const
    {
        QByteArray out = bom;
        for (const RawLine &l : lines)
            out += l.bytes + l.end;
        return out;
    }
};

QString fromGbk(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    QByteArray out;
    out.resize(bytes.size() * 4 + 16);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == EILSEQ || errno == EINVAL) {
                // An undecodable byte: keep going with a replacement character.
                static const char repl[] = "\xEF\xBF\xBD";
                if (outLeft < 3)
                    break;
                memcpy(o, repl, 3);
                o += 3;
                outLeft -= 3;
                ++in;
                --inLeft;
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

// Empty when the text cannot be written in GBK (GB18030, of which GBK is the common part).
QByteArray toGbk(const QString &text, bool *ok)
{
    *ok = false;
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.resize(utf8.size() * 2 + 16);
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char *o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const bool done = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) &&
        iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!done || inLeft != 0)
        return {};
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    *ok = true;
    return out;
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes,
                   bool *valid = nullptr)
{
    // Stateless: a sequence cut off at the end is an error and shows as U+FFFD, never dropped.
    QStringDecoder d(encoding, QStringConverter::Flag::Stateless);
    const QString text = d.decode(bytes);
    if (valid)
        *valid = !d.hasError();
    return text;
}

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The length of a UTF-8 sequence begun but not finished at the end of the bytes, or 0.
qsizetype cutOffUtf8(const QByteArray &bytes)
{
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const int need = c >= 0xF0 && c <= 0xF4 ? 4
            : c >= 0xE0 && c <= 0xEF            ? 3
            : c >= 0xC2 && c <= 0xDF            ? 2
                                                : 0;
        return need > back ? back : 0;
    }
    return 0;
}

QList<RawLine> splitBytes(const QByteArray &bytes, int unit, bool bigEndian)
{
    QList<RawLine> lines;
    const auto at = [&](qsizetype i) -> unsigned {
        if (unit == 1)
            return static_cast<unsigned char>(bytes.at(i));
        const auto a = static_cast<unsigned char>(bytes.at(i));
        const auto b = static_cast<unsigned char>(bytes.at(i + 1));
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    const qsizetype whole = bytes.size() - bytes.size() % unit;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < whole) {
        const unsigned c = at(i);
        if (c != '\n' && c != '\r') {
            i += unit;
            continue;
        }
        qsizetype endLen = unit;
        if (c == '\r' && i + unit < whole && at(i + unit) == '\n')
            endLen = 2 * unit;
        lines.append({bytes.mid(start, i - start), bytes.mid(i, endLen), QString(), false, {}});
        i += endLen;
        start = i;
    }
    if (start < bytes.size())
        lines.append({bytes.mid(start), QByteArray(), QString(), false, {}});
    return lines;
}

bool hasIdeograph(const QString &text)
{
    for (const QChar c : text)
        if ((c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0x3400 && c.unicode() <= 0x4DBF))
            return true;
    return false;
}

// Decodes the file. With a byte-order mark every line is in the mark's encoding. Otherwise a
// file that is valid UTF-8 is UTF-8 and one that is not is GBK (a file from a Windows bell PC),
// as always; but a UTF-8 file with a stray byte is decided line by line: when it has at least as
// many lines of Chinese in valid UTF-8 as lines that are not valid UTF-8, the valid lines are
// UTF-8 and only the others GBK. (A GBK line can happen to be valid UTF-8 too -- "学习" reads
// "ѧϰ" -- but hardly ever as Chinese, so such a line does not make a GBK file UTF-8.)
FileText parse(const QByteArray &bytes)
{
    FileText ft;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool be = bytes.startsWith("\xFE\xFF");
        ft.bom = bytes.left(2);
        ft.codec = be ? Codec::Utf16Be : Codec::Utf16Le;
        ft.lines = splitBytes(bytes.mid(2), 2, be);
        for (RawLine &l : ft.lines)
            l.text =
                decodeWith(be ? QStringConverter::Utf16BE : QStringConverter::Utf16LE, l.bytes);
        return ft;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ft.bom = bytes.left(3);
        ft.lines = splitBytes(bytes.mid(3), 1, false);
        for (RawLine &l : ft.lines)
            l.text = decodeWith(QStringConverter::Utf8, l.bytes);
        return ft;
    }

    ft.lines = splitBytes(bytes, 1, false);
    QList<QString> asUtf8; // the text of each line that is valid UTF-8, else null
    int chineseLines = 0;
    int otherLines = 0;
    for (const RawLine &l : std::as_const(ft.lines)) {
        QString text = QString::fromLatin1(l.bytes);
        if (!isAscii(l.bytes)) {
            // A character cut off at the very end of the file does not make its line invalid;
            // it reads as one U+FFFD.
            const qsizetype cut = l.end.isEmpty() ? cutOffUtf8(l.bytes) : 0;
            bool valid = false;
            text = decodeWith(QStringConverter::Utf8, l.bytes.chopped(cut), &valid);
            if (!valid)
                text = QString();
            else if (cut > 0)
                text += QChar(QChar::ReplacementCharacter);
            chineseLines += valid && hasIdeograph(text);
            otherLines += !valid;
        }
        asUtf8.append(text);
    }
    const bool gbkFile = otherLines > chineseLines;
    ft.codec = gbkFile ? Codec::Gbk : Codec::Utf8;
    for (qsizetype i = 0; i < ft.lines.size(); ++i) {
        RawLine &l = ft.lines[i];
        l.text =
            asUtf8[i].isNull() || (gbkFile && !isAscii(l.bytes)) ? fromGbk(l.bytes) : asUtf8[i];
    }
    return ft;
}

QByteArray encode(Codec codec, const QString &text, bool *ok)
{
    *ok = true;
    switch (codec) {
    case Codec::Utf8:
        return text.toUtf8();
    case Codec::Gbk:
        return toGbk(text, ok);
    case Codec::Utf16Le:
    case Codec::Utf16Be: {
        QStringEncoder e(codec == Codec::Utf16Le ? QStringConverter::Utf16LE
                                                 : QStringConverter::Utf16BE,
                         QStringConverter::Flag::Stateless);
        const QByteArray out = e.encode(text);
        *ok = !e.hasError();
        return out;
    }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Sections, keys and values.

struct Located {
    int sectionLine = -1; // index of the [section] line
    int keyLine = -1;     // index of the key line
    int lastKeyLine = -1; // last non-blank line of the section
};

QString sectionName(const QString &line, bool *isSection)
{
    const QString t = line.trimmed();
    *isSection = t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'));
    if (!*isSection)
        return QString();
    return t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
}

bool quotedPair(const QString &v)
{
    return v.size() >= 2 &&
        ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
         (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))));
}

// The rule for quotes: reading trims the value and takes off one pair of matching quotes
// around it, double or single, as files written by hand and by Windows installations expect
// ("C:\Program Files\..." with its quotes). Reading never changes; instead a value that this
// rule would change -- blanks at either end, or a pair of quotes around it -- is written inside
// one more pair of double quotes, which the rule takes off again (and Windows alike). Every
// other value is written as it is, so a file stays as readable to the other installations.
bool keyOf(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    QString v = line.mid(eq + 1).trimmed();
    if (quotedPair(v))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

QString written(const QString &value)
{
    if (value != value.trimmed() || quotedPair(value))
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

Located locate(const QList<RawLine> &lines, const QString &section, const QString &key)
{
    Located loc;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i].text;
        bool isSection = false;
        const QString name = sectionName(line, &isSection);
        if (isSection) {
            if (inSection)
                break; // keys after the first matching section's end are not ours
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                inSection = true;
                loc.sectionLine = i;
                loc.lastKeyLine = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!line.trimmed().isEmpty())
            loc.lastKeyLine = i;
        QString k, v;
        if (loc.keyLine < 0 && keyOf(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            loc.keyLine = i;
    }
    return loc;
}

QString eolOf(const FileText &ft)
{
    // New lines end as the file's lines do (the first line end found), "\n" in a new file.
    for (const RawLine &l : ft.lines) {
        if (l.end.isEmpty())
            continue;
        if (ft.codec == Codec::Utf16Le || ft.codec == Codec::Utf16Be)
            return decodeWith(ft.codec == Codec::Utf16Le ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE,
                              l.end);
        return QString::fromLatin1(l.end);
    }
    return QStringLiteral("\n");
}

// The file with one line changed or added. A new or changed line, and a line end added, carry
// their text only; compose() makes their bytes.
FileText withValue(const FileText &ft, const QString &section, const QString &key,
                   const QString &value, bool *unchanged)
{
    FileText out = ft;
    const Located loc = locate(ft.lines, section, key);
    const QString eol = eolOf(ft);
    *unchanged = false;
    const auto fresh = [](const QString &text, const QString &end) {
        RawLine l;
        l.text = text;
        l.fresh = true;
        l.freshEnd = end;
        return l;
    };
    if (loc.keyLine >= 0) {
        QString k, v;
        const RawLine &old = ft.lines[loc.keyLine];
        keyOf(old.text, &k, &v);
        if (v == value) {
            *unchanged = true;
            return out;
        }
        // The key keeps its own spelling and blanks; only the value changes.
        qsizetype keep = old.text.indexOf(QLatin1Char('=')) + 1;
        while (keep < old.text.size() && old.text.at(keep).isSpace())
            ++keep;
        RawLine l = fresh(old.text.left(keep) + written(value), QString());
        l.end = old.end;
        out.lines[loc.keyLine] = l;
    } else if (loc.sectionLine >= 0) {
        RawLine &before = out.lines[loc.lastKeyLine];
        RawLine l = fresh(key + QLatin1Char('=') + written(value), eol);
        if (before.end.isEmpty() && before.freshEnd.isEmpty()) {
            // Added after a last line without an end: the new line is the last one now.
            before.freshEnd = eol;
            l.freshEnd.clear();
        }
        out.lines.insert(loc.lastKeyLine + 1, l);
    } else {
        const bool gap = !out.lines.isEmpty() && !out.lines.last().text.trimmed().isEmpty();
        if (!out.lines.isEmpty() && out.lines.last().end.isEmpty())
            out.lines.last().freshEnd = eol;
        if (gap)
            out.lines.append(fresh(QString(), eol));
        out.lines.append(fresh(QLatin1Char('[') + section + QLatin1Char(']'), eol));
        out.lines.append(fresh(key + QLatin1Char('=') + written(value), eol));
    }
    return out;
}

// Makes the bytes of the new lines and line ends in codec.
bool compose(FileText *ft, Codec codec)
{
    for (RawLine &l : ft->lines) {
        bool ok = true;
        if (l.fresh) {
            l.bytes = encode(codec, l.text, &ok);
            if (!ok)
                return false;
        }
        if (!l.freshEnd.isEmpty()) {
            l.end = encode(codec, l.freshEnd, &ok);
            if (!ok)
                return false;
        }
        l.fresh = false;
        l.freshEnd.clear();
    }
    return true;
}

} // namespace

struct IniFile::Loaded {
    Found found = Found::Missing;
    FileText text;
};

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

IniFile::Loaded IniFile::load() const
{
    Loaded ld;
    QByteArray bytes;
    QString why;
    ld.found = readBounded(path_, &bytes, &why);
    if (ld.found == Found::Refused)
        problem_ = why;
    else
        ld.text = parse(bytes);
    return ld;
}

bool IniFile::refuse(const QString &why)
{
    problem_ = why;
    if (onRefused_)
        onRefused_(why);
    return false;
}

QString IniFile::peek(const QString &section, const QString &key) const
{
    return lookup(section, key).value_or(QString());
}

std::optional<QString> IniFile::lookup(const QString &section, const QString &key) const
{
    const Loaded ld = load();
    const Located loc = locate(ld.text.lines, section, key);
    if (loc.keyLine < 0)
        return std::nullopt;
    QString k, v;
    keyOf(ld.text.lines[loc.keyLine].text, &k, &v);
    return v;
}

QString IniFile::readini(const QString &section, const QString &key, const QString &def)
{
    const Loaded ld = load();
    if (ld.found == Found::Refused)
        return def; // the defaults, and the file left as it is
    const Located loc = locate(ld.text.lines, section, key);
    if (loc.keyLine >= 0) {
        QString k, v;
        keyOf(ld.text.lines[loc.keyLine].text, &k, &v);
        if (!v.isEmpty())
            return v;
        if (def.isEmpty())
            return def; // already there and empty: nothing to write
    }
    writeini(section, key, def);
    return def;
}

bool IniFile::writeini(const QString &section, const QString &key, const QString &value)
{
    // A line break cannot stand in a line of the file, and no escape for it would leave the
    // files of other installations reading as they do: such a value is refused.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return refuse(QStringLiteral("设置值“%1”含有换行符，未写入设置文件 %2。")
                          .arg(QString(value)
                                   .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                   .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                   .left(40),
                               path_));
    const Loaded ld = load();
    if (ld.found == Found::Refused)
        return refuse(problem_);

    bool unchanged = false;
    const FileText wanted = withValue(ld.text, section, key, value, &unchanged);
    if (unchanged)
        return true;

    // Written in the file's own encoding (for a file without a mark, the other one when that
    // does not read back); kept only when every line then reads exactly as intended.
    QList<Codec> tries{ld.text.codec};
    if (ld.text.bom.isEmpty())
        tries << (ld.text.codec == Codec::Utf8 ? Codec::Gbk : Codec::Utf8);
    QByteArray bytes;
    for (const Codec codec : tries) {
        FileText candidate = wanted;
        if (!compose(&candidate, codec))
            continue;
        const QByteArray b = candidate.bytes();
        const FileText back = parse(b);
        bool same = back.lines.size() == wanted.lines.size();
        for (qsizetype i = 0; same && i < back.lines.size(); ++i)
            same = back.lines[i].text == wanted.lines[i].text;
        if (same) {
            bytes = b;
            break;
        }
    }
    if (bytes.isNull())
        return refuse(QStringLiteral("设置文件 %1 的编码混杂或末尾字符不完整，写入后无法原样读回，"
                                     "未改写该文件。")
                          .arg(path_));

    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return refuse(QStringLiteral("无法写入设置文件 %1（%2）。").arg(path_, f.errorString()));
    return true;
}

double numericvalue(const QString &text, bool *ok)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *ok = false;
        return 0;
    }
    return t.toDouble(ok);
}

bool IniFile::textflag(const QString &section, const QString &key)
{
    return readini(section, key) == QLatin1String("1");
}

bool IniFile::numericflag(const QString &section, const QString &key)
{
    bool ok = false;
    const double v = numericvalue(readini(section, key), &ok);
    return ok && v == 1.0;
}

int IniFile::intvalue(const QString &section, const QString &key, bool *ok)
{
    bool good = false;
    const double v = numericvalue(readini(section, key), &good);
    if (ok)
        *ok = good;
    if (!good)
        return 0;
    return static_cast<int>(std::lround(v));
}

} // namespace vododa
