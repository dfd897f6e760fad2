// The settings file (bell.ini) with the program's own profile-file rules:
//  - a key that is missing or empty is written with the default when read, and the default
//    is returned;
//  - sections and keys match without regard to case; values are trimmed, and one pair of
//    quotes around a value is taken off (as files written by hand or on Windows expect);
//  - a value is read whole, however long;
//  - a write changes the one line of its key, or adds one, and no other byte of the file;
//    what is written reads back exactly as written (see writeini).
// Encodings: a file with a byte-order mark is read in the mark's encoding (UTF-8, UTF-16LE,
// UTF-16BE). Otherwise a file that is valid UTF-8 is read as UTF-8, and a file carried over from
// a Windows bell PC as GBK; a file that mixes the two (a UTF-8 file with a stray byte) is
// decided line by line. A character cut off at the end of the file reads as U+FFFD.
// The file is read anew on every call, so an edit made by hand is seen at once. Only a regular
// file of at most maxBytes is read; anything else is refused (never waited on), reads give the
// defaults and writes leave it untouched.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vododa {

class IniFile {
public:
    // The largest settings file read (a real one holds a few kilobytes).
    static constexpr qint64 maxBytes = 1 << 20;

    explicit IniFile(QString path);

    const QString &path() const { return path_; }

    QString readini(const QString &section, const QString &key, const QString &def = QString());
    // Reads without creating a missing key.
    QString peek(const QString &section, const QString &key) const;
    // The same, telling a missing key (nullopt) from an empty one.
    std::optional<QString> lookup(const QString &section, const QString &key) const;
    // Writes the key. A value that reading would change (blanks around it, a pair of quotes
    // around it) is written inside one more pair of quotes. False when nothing was written:
    // a value with a line break, a file that is refused or that would not read back exactly
    // after the write, or a failed write; problem() then says why.
    bool writeini(const QString &section, const QString &key, const QString &value);

    // Text test: the value is exactly "1".
    bool textflag(const QString &section, const QString &key);
    // Numeric test: the value read as a number equals 1 (1.0 counts; empty or not a number does
    // not).
    bool numericflag(const QString &section, const QString &key);
    // The value as an integer; nullopt-like: ok false when empty or not a number.
    int intvalue(const QString &section, const QString &key, bool *ok = nullptr);

    // The last reason (Chinese, for the operator) a read or write of the file was refused;
    // empty while none was.
    const QString &problem() const { return problem_; }
    // Called with the reason whenever a write is refused or fails.
    void setOnRefused(std::function<void(const QString &)> onRefused)
    {
        onRefused_ = std::move(onRefused);
    }

private:
    struct Loaded;
    Loaded load() const;
    bool refuse(const QString &why);

    QString path_;
    mutable QString problem_;
    std::function<void(const QString &)> onRefused_;
};

// Reads a number as the system's numeric conversion would: leading/trailing blanks allowed,
// decimal point allowed. ok is false for an empty or non-numeric text.
double numericvalue(const QString &text, bool *ok);

} // namespace vododa
