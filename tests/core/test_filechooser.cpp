// The shared file chooser: its filter as a file dialog takes it, the folder it opens in, and
// the folder chooser's separator rule.
#include "core/dialogs.h"
#include "core/filechooser.h"
#include "core/musicfiles.h"

#include <QTest>

using namespace vododa;

class TestFileChooser : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void filterPairs();
    void everyKindOfferedInBothCases_data();
    void everyKindOfferedInBothCases();
    void opensInItsFolderAndChoosesFolders();
};

void TestFileChooser::filterPairs()
{
    QCOMPARE(FileChooser::dialogFilter(QStringLiteral("计划文件|*.QHP")),
             QStringLiteral("计划文件 (*.QHP)"));
    QCOMPARE(
        FileChooser::dialogFilter(QStringLiteral("音频文件(*.wav;*.mp3)|*.wav;*.mp3|MID|*.mid")),
        QStringLiteral("音频文件(*.wav;*.mp3) (*.wav *.WAV *.mp3 *.MP3);;MID (*.mid *.MID)"));
    QVERIFY(FileChooser::dialogFilter(FileChooser::musicFilter())
                .startsWith(QStringLiteral("音乐文件(所有类型) (*.wav *.WAV *.mp3 *.MP3 *.asf")));
    QCOMPARE(FileChooser::dialogFilter(FileChooser::musicFilter()).count(QStringLiteral(";;")), 4);
    // With programs added for the bell point editor, the music groups stay the same.
    QVERIFY(FileChooser::musicAndProgramFilter().startsWith(FileChooser::musicFilter() + u'|'));
    QVERIFY(FileChooser::dialogFilter(FileChooser::musicAndProgramFilter())
                .endsWith(QStringLiteral("(*.exe *.EXE *.com *.COM *.bat *.BAT)")));
}

void TestFileChooser::everyKindOfferedInBothCases_data()
{
    QTest::addColumn<QString>("extension");
    for (const char *e : {".wav", ".mp3", ".asf", ".wma", ".mid", ".midi", ".wax", ".m3u", ".ogg",
                          ".flac", ".m4a", ".opus", ".aac"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

void TestFileChooser::everyKindOfferedInBothCases()
{
    // The first group of the pickers' filter offers every kind the player plays, as written
    // on Linux and as copied from Windows.
    QFETCH(QString, extension);
    QVERIFY(endsinextension(QStringLiteral("a") + extension, musicextensions()) ||
            endsinextension(QStringLiteral("a") + extension, playlistextensions()));
    const QString all = FileChooser::musicDialogFilter().section(QStringLiteral(";;"), 0, 0);
    const QStringList patterns =
        all.section(QLatin1Char('('), -1).chopped(1).split(QLatin1Char(' '));
    QVERIFY2(patterns.contains(QLatin1Char('*') + extension), qPrintable(all));
    QVERIFY2(patterns.contains(QLatin1Char('*') + extension.toUpper()), qPrintable(all));
}

void TestFileChooser::opensInItsFolderAndChoosesFolders()
{
    FileChooser c;
    c.filter = FileChooser::musicFilter();
    c.initialFolder = QStringLiteral("/srv/music");
    Dialogs::queuePath(QStringLiteral("/srv/music/a.wav"));
    QCOMPARE(c.showOpen(nullptr), QStringLiteral("/srv/music/a.wav"));
    QCOMPARE(Dialogs::shown().last().text, QStringLiteral("/srv/music"));
    QCOMPARE(Dialogs::shown().last().filter, FileChooser::musicDialogFilter());

    QString last;
    QCOMPARE(choosefolder(nullptr, last), QString()); // cancelled: nothing remembered
    QCOMPARE(last, QString());
    Dialogs::queuePath(QStringLiteral("/srv/bells"));
    QCOMPARE(choosefolder(nullptr, last), QStringLiteral("/srv/bells/"));
    QCOMPARE(last, QStringLiteral("/srv/bells/"));
    Dialogs::queuePath(QStringLiteral("/srv/other/"));
    QCOMPARE(choosefolder(nullptr, last), QStringLiteral("/srv/other/"));
    QCOMPARE(Dialogs::shown().last().text, QStringLiteral("/srv/bells/")); // opened on the last one
}

QTEST_GUILESS_MAIN(TestFileChooser)
#include "test_filechooser.moc"
