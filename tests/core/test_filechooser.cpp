// The shared file chooser: its filter as a file dialog takes it, the folder it opens in, and
// the folder chooser's separator rule.
#include "core/dialogs.h"
#include "core/filechooser.h"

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
}

void TestFileChooser::opensInItsFolderAndChoosesFolders()
{
    FileChooser c;
    c.filter = FileChooser::musicFilter();
    c.initialFolder = QStringLiteral("/srv/music");
    Dialogs::queuePath(QStringLiteral("/srv/music/a.wav"));
    QCOMPARE(c.showOpen(nullptr), QStringLiteral("/srv/music/a.wav"));
    QCOMPARE(Dialogs::shown().last().text, QStringLiteral("/srv/music"));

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
