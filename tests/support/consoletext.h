// The text a program wrote to its standard output or error: UTF-8, each line ended by "\n"
// (a Windows program ends its console lines with "\r\n").
#pragma once

#include <QByteArray>
#include <QString>

inline QString consoleText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
#ifdef Q_OS_WIN
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return text;
}
