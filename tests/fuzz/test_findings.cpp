// Every input the fuzzers found a fault with (fuzz/findings/<reader>/) and every seed of their
// corpus (fuzz/corpus/<reader>/), replayed through the same entry points and the same checks
// as under the fuzzer: each must pass without a broken promise (and, in the sanitizer build,
// without a sanitizer report).
#include "fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <stdexcept>

extern "C" {
#define VODODA_READER(name)                                                                        \
    int start_##name(int *, char ***);                                                             \
    int replay_##name(const uint8_t *, size_t);
VODODA_READER(inifile)
VODODA_READER(qhpfile)
VODODA_READER(playlists)
VODODA_READER(icsfile)
VODODA_READER(timetext)
VODODA_READER(store)
#undef VODODA_READER
}

namespace {

using Replay = int (*)(const uint8_t *, size_t);

struct Reader {
    const char *name;
    Replay replay;
};

const Reader readers[] = {
    {"inifile", replay_inifile}, {"qhpfile", replay_qhpfile},   {"playlists", replay_playlists},
    {"icsfile", replay_icsfile}, {"timetext", replay_timetext}, {"store", replay_store},
};

} // namespace

class TestFindings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void replay_data();
    void replay();
};

void TestFindings::initTestCase()
{
    fuzzsupport::start();
    fuzzsupport::setReplaying(true);
}

void TestFindings::replay_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("path");
    int rows = 0;
    for (int r = 0; r < int(std::size(readers)); ++r) {
        for (const char *kind : {"findings", "corpus"}) {
            const QDir dir(QStringLiteral(VODODA_SOURCE_DIR "/fuzz/%1/%2")
                               .arg(QLatin1String(kind), QLatin1String(readers[r].name)));
            for (const QString &f : dir.entryList(QDir::Files, QDir::Name)) {
                QTest::addRow("%s/%s/%s", kind, readers[r].name, qPrintable(f))
                    << r << dir.filePath(f);
                ++rows;
            }
        }
    }
    // The seeds are part of the repository: none missing is the least this test can expect.
    QVERIFY(rows >= int(std::size(readers)));
}

void TestFindings::replay()
{
    QFETCH(int, reader);
    QFETCH(QString, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    try {
        readers[reader].replay(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()));
    } catch (const std::runtime_error &e) {
        QFAIL(e.what());
    }
}

QTEST_GUILESS_MAIN(TestFindings)
#include "test_findings.moc"
