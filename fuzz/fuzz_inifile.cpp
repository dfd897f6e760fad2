// The settings file bell.ini as carried over from other PCs (UTF-8, GBK, UTF-16 with a mark):
// reading never fails, and a write either reads back exactly as written, leaving every other
// key as it read before, or leaves the file byte for byte as it was.
#include "fuzzsupport.h"

#include "core/inifile.h"

#include <QFile>

#include <array>
#include <utility>

using namespace vododa;

namespace {

using Key = std::pair<QString, QString>;

const QList<Key> &keys()
{
    static const QList<Key> k = {
        {QStringLiteral("cs"), QStringLiteral("auto")},
        {QStringLiteral("cs"), QStringLiteral("min")},
        {QStringLiteral("当前计划"), QStringLiteral("name")},
        {QStringLiteral("bellname"), QStringLiteral("bellname1")},
        {QStringLiteral("music"), QStringLiteral("bell1")},
        {QStringLiteral("com"), QStringLiteral("relay1on")},
        {QStringLiteral("新节"), QStringLiteral("键")},
    };
    return k;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::array<QString, 6> values = {
        QString(),
        QStringLiteral("1"),
        QStringLiteral(" 两端有空格 "),
        QStringLiteral("\"q\""),
        QStringLiteral("第一节课 €"),
        QStringLiteral("a;b=c[d]"),
    };
    const QByteArray input = fuzzsupport::bytesOf(data, size);
    const QString path = fuzzsupport::put(QStringLiteral("bell.ini"), input);
    IniFile ini(path);

    QList<QString> before;
    for (const Key &k : keys())
        before << ini.peek(k.first, k.second);
    ini.textflag(QStringLiteral("cs"), QStringLiteral("auto"));
    ini.numericflag(QStringLiteral("cs"), QStringLiteral("min"));
    ini.intvalue(QStringLiteral("cs"), QStringLiteral("hangfire"));

    // The key written and its value are chosen by the input's length, so that each is tried.
    const qsizetype which = static_cast<qsizetype>(size % keys().size());
    const QString &value = values[(size / keys().size()) % values.size()];
    const Key &k = keys()[which];
    const QByteArray original = contents(path);
    if (ini.writeini(k.first, k.second, value)) {
        FUZZ_CHECK(ini.peek(k.first, k.second) == value, k.second);
        for (qsizetype i = 0; i < keys().size(); ++i)
            if (i != which && keys()[i] != k)
                FUZZ_CHECK(ini.peek(keys()[i].first, keys()[i].second) == before[i],
                           keys()[i].second);
    } else {
        FUZZ_CHECK(contents(path) == original, ini.problem());
    }
    return 0;
}
