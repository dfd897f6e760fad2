// The wake option on the options page: shown as bell.ini holds it, saved with the page (before
// today's bells are reloaded), and greyed with the reason where this PC cannot be woken.
#include "core/dialogs.h"
#include "core/settings.h"
#include "core/store.h"
#include "settings/settingsdialog.h"
#include "support/wakeintegration.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace vododa;
using namespace vododa::test;

namespace {

struct Page {
    explicit Page(const QString &unavailable = QString())
    {
        settings = std::make_unique<AppSettings>(dir.path());
        settings->ensureDefaultIni();
        store = std::make_unique<Store>(settings->storePath());
        QVERIFY(store->prepare());
        integration.unavailable = unavailable;
        hooks.loadtoday = [this] {
            const WakeOption o = settings->readWakeOption();
            reloads << QStringLiteral("%1,%2").arg(o.on).arg(o.leadMinutes);
        };
    }
    std::unique_ptr<SettingsDialog> open()
    {
        auto d = std::make_unique<SettingsDialog>(2, *settings, *store, integration, hooks);
        d->show();
        wake = d->findChild<QCheckBox *>(QStringLiteral("wakeup"));
        lead = d->findChild<QSpinBox *>(QStringLiteral("wakelead"));
        reason = d->findChild<QLabel *>(QStringLiteral("wakereason"));
        return d;
    }

    QTemporaryDir dir;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Store> store;
    WakeIntegration integration;
    SetupHooks hooks;
    QStringList reloads; // the wake option as each reload found it
    QCheckBox *wake = nullptr;
    QSpinBox *lead = nullptr;
    QLabel *reason = nullptr;
};

} // namespace

class TestWakeOptionPage : public QObject {
    Q_OBJECT
private slots:
    void init() { Dialogs::setScripted(true); }

    void shownAndSaved()
    {
        Page p;
        QVERIFY(p.settings->writeWakeOption({false, 25}));
        auto d = p.open();
        QVERIFY(p.wake && p.lead);
        QVERIFY(!p.reason);
        QVERIFY(p.wake->isEnabled());
        QVERIFY(!p.wake->isChecked());
        QCOMPARE(p.lead->value(), 25);
        // The minutes count only while the box is ticked.
        QVERIFY(!p.lead->isEnabled());
        p.wake->setChecked(true);
        QVERIFY(p.lead->isEnabled());
        p.lead->setValue(15);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
        QVERIFY(!d->isVisible());
        const WakeOption o = p.settings->readWakeOption();
        QVERIFY(o.on);
        QCOMPARE(o.leadMinutes, 15);
        // The reload that sets the alarm anew sees the new option.
        QCOMPARE(p.reloads, QStringList{QStringLiteral("1,15")});
    }

    void closedWithoutSavingChangesNothing()
    {
        Page p;
        auto d = p.open();
        QCOMPARE(p.lead->value(), WakeOption::defaultLead);
        p.wake->setChecked(true);
        d->reject();
        QVERIFY(!p.settings->readWakeOption().on);
    }

    void greyedWithTheReason()
    {
        Page p(QStringLiteral("没有安装定时开机所需的辅助程序"));
        QVERIFY(p.settings->writeWakeOption({true, 20}));
        auto d = p.open();
        QVERIFY(p.reason);
        QVERIFY(p.reason->isVisible());
        QVERIFY(p.reason->text().contains(QStringLiteral("没有安装定时开机所需的辅助程序")));
        QVERIFY(!p.wake->isEnabled());
        QVERIFY(!p.lead->isEnabled());
        // What the file holds is shown and kept.
        QVERIFY(p.wake->isChecked());
        QCOMPARE(p.lead->value(), 20);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command11")), Qt::LeftButton);
        const WakeOption o = p.settings->readWakeOption();
        QVERIFY(o.on);
        QCOMPARE(o.leadMinutes, 20);
    }
};

QTEST_MAIN(TestWakeOptionPage)
#include "test_wakeoptionpage.moc"
