// The option of evening out the loudness of bells on the options page: what it shows from
// bell.ini, and what saving and closing without saving write.
#include "core/settings.h"
#include "core/store.h"
#include "core/systemintegration.h"
#include "playback/loudnessmeter.h"
#include "settings/settingsdialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;

namespace {

// The desktop as the options page sees it: nothing is done.
struct IdleIntegration final : SystemIntegration {
    // Every override does nothing or answers no, so opening and saving the options page changes
    // nothing on the machine running the test.
    void setautorun() override { }
    QString clearautorun() override { return QString(); }
    void setsilentsounds() override { }
    bool canSilenceSounds() const override { return false; }
    bool canAutoLogon() const override { return false; }
    QString setautologon(const QString &) override { return QString(); }
    QString getloginuser() const override { return QStringLiteral("教务处"); }
    // The callback runs at once, inside the call, as written down with no reason, so no request is
    // ever left waiting.
    void requestPower(PowerAction, PowerAnswered answered) override
    {
        answered({PowerAnswer::WrittenDown, QString()});
    }
};

} // namespace

class TestLoudnessOption : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shownAsTheFileHasIt_data();
    void shownAsTheFileHasIt();
    void savedWithTheOptions();
    void closedWithoutSavingWritesNothing();
    void greyedWhereNothingIsMeasured();

private:
    std::unique_ptr<SettingsDialog> open();
    void writeIni(const QByteArray &text);
    // Reads one key of the [cs] group through peek; the tests use it to see what saving, or
    // closing, left in bell.ini.
    QString cs(const char *key)
    {
        return settings_->ini().peek(QStringLiteral("cs"), QLatin1String(key));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<Store> store_;
    IdleIntegration integration_;
};

// Each test function gets a new temporary folder, settings and prepared store, so no row sees
// another row's bell.ini.
void TestLoudnessOption::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<AppSettings>(dir_->path());
    store_ = std::make_unique<Store>(settings_->storePath());
    QVERIFY(store_->prepare());
}

// Released in the reverse order of creation, so the store and settings go before the folder
// holding their files is removed.
void TestLoudnessOption::cleanup()
{
    store_.reset();
    settings_.reset();
    dir_.reset();
}

// Replaces bell.ini whole before the dialog opens; the file is closed when f leaves scope, so the
// dialog reads all of the text.
void TestLoudnessOption::writeIni(const QByteArray &text)
{
    QFile f(settings_->iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The hooks do nothing, so saving can call them without effect; the dialog is shown so findChild
// and the mouse clicks reach live widgets.
std::unique_ptr<SettingsDialog> TestLoudnessOption::open()
{
    SetupHooks hooks;
    hooks.getcommandname = [] {};
    hooks.setvolumecontrol = [](bool) {};
    hooks.loadtoday = [] {};
    auto d = std::make_unique<SettingsDialog>(2, *settings_, *store_, integration_, hooks);
    d->show();
    return d;
}

// Each row gives bell.ini's text, whether the box should be ticked and the target shown; missing
// keys give off and -16, and a target of -80 is not shown but replaced by -16.
void TestLoudnessOption::shownAsTheFileHasIt_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<double>("target");
    QTest::newRow("keys missing: off, -16") << QByteArray("[cs]\r\nauto=0\r\n") << false << -16.0;
    QTest::newRow("on, -20") << QByteArray("[cs]\r\nevenloud=1\r\nloudtarget=-20\r\n") << true
                             << -20.0;
    QTest::newRow("target out of range")
        << QByteArray("[cs]\r\nevenloud=0\r\nloudtarget=-80\r\n") << false << -16.0;
}

void TestLoudnessOption::shownAsTheFileHasIt()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, ticked);
    QFETCH(double, target);
    writeIni(ini);
    auto d = open();
    auto *check = d->findChild<QCheckBox *>(QStringLiteral("CheckLoud"));
    auto *box = d->findChild<QDoubleSpinBox *>(QStringLiteral("TextLoudTarget"));
    // Stops the test here rather than dereferencing a null control if either object name is not
    // found.
    QVERIFY(check && box);
    QCOMPARE(check->isChecked(), ticked);
    QCOMPARE(box->value(), target);
}

// Command11 saves; the fractional -18.5 must come back as the text "-18.5", and unticking on a
// second opening writes 0 rather than dropping the key.
void TestLoudnessOption::savedWithTheOptions()
{
    writeIni("[cs]\r\nauto=0\r\n");
    auto d = open();
    d->findChild<QCheckBox *>(QStringLiteral("CheckLoud"))->setChecked(true);
    d->findChild<QDoubleSpinBox *>(QStringLiteral("TextLoudTarget"))->setValue(-18.5);
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
    QCOMPARE(cs("evenloud"), QStringLiteral("1"));
    QCOMPARE(cs("loudtarget"), QStringLiteral("-18.5"));

    auto again = open();
    QVERIFY(again->findChild<QCheckBox *>(QStringLiteral("CheckLoud"))->isChecked());
    again->findChild<QCheckBox *>(QStringLiteral("CheckLoud"))->setChecked(false);
    QTest::mouseClick(again->findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
    QCOMPARE(cs("evenloud"), QStringLiteral("0"));
}

void TestLoudnessOption::closedWithoutSavingWritesNothing()
{
    writeIni("[cs]\r\nauto=0\r\n");
    auto d = open();
    d->findChild<QCheckBox *>(QStringLiteral("CheckLoud"))->setChecked(true);
    d->close();
    // evenloud was absent before opening, so a null or empty read means close() wrote nothing even
    // though the box was ticked.
    QVERIFY(cs("evenloud").isNull() || cs("evenloud").isEmpty());
}

// Where bell files cannot be measured (the Windows build), the option is greyed with the
// reason beside it; where they can, it is free and no reason is shown.
void TestLoudnessOption::greyedWhereNothingIsMeasured()
{
    writeIni("[cs]\r\nevenloud=1\r\n");
    auto d = open();
    const QString unavailable = LoudnessMeter::unavailableReason();
#ifdef Q_OS_WIN
    QVERIFY(!unavailable.isEmpty());
#else
    QVERIFY(unavailable.isEmpty());
#endif
    auto *check = d->findChild<QCheckBox *>(QStringLiteral("CheckLoud"));
    auto *box = d->findChild<QDoubleSpinBox *>(QStringLiteral("TextLoudTarget"));
    auto *reason = d->findChild<QLabel *>(QStringLiteral("loudreason"));
    // Both controls are enabled exactly when the meter gives no reason, whatever the file says.
    QCOMPARE(check->isEnabled(), unavailable.isEmpty());
    QCOMPARE(box->isEnabled(), unavailable.isEmpty());
    QCOMPARE(check->isChecked(), true); // what bell.ini holds, greyed or not
    if (unavailable.isEmpty()) {
        // With measuring available the label is not merely hidden: no child named loudreason
        // exists.
        QVERIFY(!reason);
    } else {
        QVERIFY(reason && reason->isVisible());
        QVERIFY(reason->text().contains(unavailable));
    }
}

QTEST_MAIN(TestLoudnessOption)
#include "test_loudnessoption.moc"
