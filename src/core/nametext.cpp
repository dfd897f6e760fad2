#include "core/nametext.h"

#include <QList>

#include <algorithm>

namespace vododa {

namespace {

bool isControl(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:       // C0, DEL, C1 (NEL among them)
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
    case QChar::Other_Format:        // U+200B zero-width space, U+200E, U+FEFF, …
        return true;
    default:
        return false;
    }
}

} // namespace

bool hasControlCharacter(const QString &name)
{
    for (QChar c : name)
        if (isControl(c))
            return true;
    return false;
}

bool nameTooLong(const QString &name)
{
    return name.size() > maxNameChars && name.toUcs4().size() > maxNameChars;
}

QString controlCharacterRefusal()
{
    return QStringLiteral("计划名不能含有制表符、回车、换行等控制字符或看不见的字符！");
}

QString excerpt(const QString &text, int maxChars)
{
    QString out;
    const qsizetype n = std::min<qsizetype>(text.size(), maxChars);
    out.reserve(n + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x20)
            out += QChar(0x2400 + c.unicode()); // the Control Pictures block: ␀ … ␟
        else if (c.unicode() == 0x7F)
            out += QChar(0x2421); // ␡
        else if (isControl(c))
            out += QChar(0xFFFD);
        else
            out += c;
    }
    // Never cut a character of two halves in two.
    if (n < text.size() && n > 0 && out.back().isHighSurrogate())
        out.chop(1);
    if (n < text.size())
        out += QChar(0x2026); // …
    return out;
}

} // namespace vododa
