// The control panel starts master-volume control on the real sound server: a quick bell in
// today's grid makes the panel at start, and a locked volume is then set on the sink; the
// options page switches volume control off at once. The sink is read with pactl.
#include "app/application.h"
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "playback/mastervolume.h"
#include "settings/controlpanel.h"
#include "settings/settingsdialog.h"
#include "shell/tray.h"
#include "support/virtualclock.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first channel's raw volume of the null sink.
int sinkVolume()
{
    static const QRegularExpression re(QStringLiteral("(\\d+) /"));
    const auto m = re.match(pactl({QStringLiteral("get-sink-volume"), QStringLiteral("bellout")}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

ControlPanel *findPanel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ControlPanel *>(w))
            return p;
    return nullptr;
}

void prepare(const QString &folder, const QString &todaysTarget)
{
    AppSettings s(folder);
    s.ensureDefaultIni();
    IniFile &ini = s.ini();
    ini.writeini(QStringLiteral("当前计划"), QStringLiteral("name"), QStringLiteral("作息"));
    ini.writeini(QStringLiteral("cs"), QStringLiteral("volumecon"), QStringLiteral("1"));
    ini.writeini(QStringLiteral("cs"), QStringLiteral("lockvol"), QStringLiteral("1"));
    ini.writeini(QStringLiteral("cs"), QStringLiteral("volume"), QStringLiteral("20"));
    Store store(s.storePath());
    QVERIFY(store.prepare());
    QVERIFY(store.addPlan(QStringLiteral("作息")));
    BellRow r;
    r.plan = QStringLiteral("作息");
    r.playtime = QStringLiteral("9:00:00");
    r.playname = todaysTarget;
    r.volu = 80;
    r.xq.fill(QStringLiteral("是"));
    QVERIFY(store.addPoint(r));
}

} // namespace

class TestControlPanelSound : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        Dialogs::setScripted(true);
        Dialogs::clearShown();
    }
    void withoutPanelVolumeIsLeftAlone();
    void quickBellInGridLocksVolume();
};

void TestControlPanelSound::withoutPanelVolumeIsLeftAlone()
{
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("bellout"), QStringLiteral("30000")});
    QTemporaryDir dir;
    prepare(dir.path(), QStringLiteral("music/a.wav"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();
    QVERIFY(!findPanel());
    QVERIFY(!app.masterVolume().volumeon());
    QCOMPARE(sinkVolume(), 30000);
    app.closeOperatorWindows();
}

void TestControlPanelSound::quickBellInGridLocksVolume()
{
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("bellout"), QStringLiteral("65536")});
    QCOMPARE(sinkVolume(), 65536);
    QTemporaryDir dir;
    prepare(dir.path(), QStringLiteral("bell2"));
    VirtualClock clock(QDateTime(QDate(2026, 9, 7), QTime(7, 0)));
    Application app(dir.path(), clock, clock, nullptr);
    app.start();

    ControlPanel *panel = findPanel();
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());
    QVERIFY(app.masterVolume().volumeon());
    QVERIFY(app.masterVolume().volumelocked());
    // Locked at 20 steps of 2000.
    QTRY_COMPARE(sinkVolume(), 40000);
    auto *slider = panel->findChild<QSlider *>(QStringLiteral("Slider1"));
    auto *lock = panel->findChild<QCheckBox *>(QStringLiteral("Check1"));
    QCOMPARE(slider->value(), MasterVolume::positionForVolume(40000));
    QVERIFY(lock->isChecked());
    QVERIFY(!slider->isEnabled()); // a locked slider cannot be moved

    // Unlocking from the panel, then moving the slider, sets the sink.
    QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!app.masterVolume().volumelocked());
    QVERIFY(slider->isEnabled());
    slider->setValue(3);
    QTRY_COMPARE(sinkVolume(), int(qMin<qint64>(MasterVolume::volumeForPosition(3), 65536)));

    // The options page with volume control disabled switches it off at once.
    emit app.tray().settingsRequested(2);
    SettingsDialog *d = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<SettingsDialog *>(w); s && s->isVisible())
            d = s;
    QVERIFY(d);
    d->findChild<QCheckBox *>(QStringLiteral("Check7"))->setChecked(true);
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
    QVERIFY(!app.masterVolume().volumeon());
    QVERIFY(!slider->isEnabled());
    QVERIFY(!lock->isEnabled());
    app.closeOperatorWindows();
}

QTEST_MAIN(TestControlPanelSound)
#include "test_controlpanel_sound.moc"
