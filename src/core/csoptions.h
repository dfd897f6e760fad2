// The options of section "cs" of bell.ini that may be set without the program's windows
// (the command line's --set), and the values those windows write for them: a flag is "1" or
// "0", a number a whole number within its range, a server list the time servers' names (see
// core/timeservers.h; empty switches the check off). A value is checked before anything is
// written, so a wrong one never reaches the file.
#pragma once

#include <QList>
#include <QString>

namespace vododa {

struct CsOption {
    enum class Kind { Flag, Number, Servers };
    QString key;
    Kind kind = Kind::Flag;
    int min = 0; // a number's range
    int max = 1;
    QString meaning; // for the operator, Chinese
};

// Every option that may be set, in the order the settings file lists them.
const QList<CsOption> &csOptions();

// The option of that key (keys match without regard to Latin letter case, as in the file);
// null when there is none.
const CsOption *findCsOption(const QString &key);

// The text a flag is written as: "1" or "0".
QString csFlagText(bool on);

// A value as it is written for key: a number without leading zeros, a server list in its
// plain form; one that csOptionRefusal refuses is returned as it is.
QString csPlainValue(const QString &key, const QString &value);

// Empty when value may be written to key, otherwise the reason, in Chinese.
QString csOptionRefusal(const QString &key, const QString &value);

} // namespace vododa
