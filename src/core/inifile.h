// The settings file (bell.ini) with the program's own profile-file rules:
//  - a key that is missing or empty is written with the default when read, and the default
//    is returned;
//  - sections and keys match without regard to case; values are trimmed;
//  - the file is read as UTF-8 when it is valid UTF-8, otherwise as GBK (a file carried
//    over from a Windows bell PC); every write saves the whole file in UTF-8;
//  - a value is read whole, however long.
// The file is read anew on every call, so an edit made by hand is seen at once.
#pragma once

#include <QString>
#include <QStringList>

namespace vododa {

class IniFile {
public:
    explicit IniFile(QString path);

    const QString &path() const { return path_; }

    QString readini(const QString &section, const QString &key, const QString &def = QString());
    // Reads without creating a missing key.
    QString peek(const QString &section, const QString &key) const;
    bool writeini(const QString &section, const QString &key, const QString &value);

    // Text test: the value is exactly "1".
    bool textflag(const QString &section, const QString &key);
    // Numeric test: the value read as a number equals 1 (1.0 counts; empty or not a number does not).
    bool numericflag(const QString &section, const QString &key);
    // The value as an integer; nullopt-like: ok false when empty or not a number.
    int intvalue(const QString &section, const QString &key, bool *ok = nullptr);

    // Decodes raw file bytes as UTF-8 when valid, else as GBK.
    static QString decode(const QByteArray &bytes);

private:
    QStringList readLines() const;
    bool writeLines(const QStringList &lines) const;

    QString path_;
    mutable QString eol_ = QStringLiteral("\n");
};

// Reads a number as the system's numeric conversion would: leading/trailing blanks allowed,
// decimal point allowed. ok is false for an empty or non-numeric text.
double numericvalue(const QString &text, bool *ok);

} // namespace vododa
