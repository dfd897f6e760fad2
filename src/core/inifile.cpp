#include "core/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iconv.h>

namespace vododa {

namespace {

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
    if (v.size() >= 2
        && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

Located locate(const QStringList &lines, const QString &section, const QString &key)
{
    Located loc;
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        bool isSection = false;
        const QString name = sectionName(lines[i], &isSection);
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
        if (!lines[i].trimmed().isEmpty())
            loc.lastKeyLine = i;
        QString k, v;
        if (loc.keyLine < 0 && keyOf(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            loc.keyLine = i;
    }
    return loc;
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

QString IniFile::decode(const QByteArray &raw)
{
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromGbk(bytes);
}

QStringList IniFile::readLines() const
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    eol_ = bytes.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool IniFile::writeLines(const QStringList &lines) const
{
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString text = lines.join(eol_);
    if (!lines.isEmpty())
        text += eol_;
    f.write(text.toUtf8());
    return f.commit();
}

QString IniFile::peek(const QString &section, const QString &key) const
{
    const QStringList lines = readLines();
    const Located loc = locate(lines, section, key);
    if (loc.keyLine < 0)
        return QString();
    QString k, v;
    keyOf(lines[loc.keyLine], &k, &v);
    return v;
}

QString IniFile::readini(const QString &section, const QString &key, const QString &def)
{
    const QStringList lines = readLines();
    const Located loc = locate(lines, section, key);
    if (loc.keyLine >= 0) {
        QString k, v;
        keyOf(lines[loc.keyLine], &k, &v);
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
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));

    QStringList lines = readLines();
    const Located loc = locate(lines, section, key);
    if (loc.keyLine >= 0) {
        QString k, v;
        keyOf(lines[loc.keyLine], &k, &v);
        const QString line = k + QLatin1Char('=') + clean;
        if (lines[loc.keyLine] == line)
            return true;
        lines[loc.keyLine] = line;
    } else if (loc.sectionLine >= 0) {
        lines.insert(loc.lastKeyLine + 1, key + QLatin1Char('=') + clean);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(key + QLatin1Char('=') + clean);
    }
    return writeLines(lines);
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
