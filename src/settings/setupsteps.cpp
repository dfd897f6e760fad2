/*
 * Carries out the settings dialog's work on the ini file and the rest of the program, apart from
 * its widgets. Quick bells are ten names and ten targets, and a save checks all twenty before it
 * writes any of them. Opening the options page sets the start entry to match "auto", and saving
 * writes each flag and copies two into the settings. dialogCreated must come before the dialog is
 * shown and dialogClosed after it goes, because only dialogClosed turns the shutdown after the
 * last bell back on.
 */
#include "settings/setupsteps.h"

#include "core/csoptions.h"
#include "core/settings.h"
#include "core/systemintegration.h"
#include "playback/targets.h"

namespace vododa {

namespace {

const QString kCs = QStringLiteral("cs");

QString flagText(bool on)
{
    return csFlagText(on);
}

// The hooks are optional, and calling an empty std::function would throw, so each one is checked
// first.
void call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

SetupSteps::SetupSteps(AppSettings &settings, SystemIntegration &integration, SetupHooks hooks)
    : settings_(settings)
    , integration_(integration)
    , hooks_(std::move(hooks))
{
}

void SetupSteps::dialogCreated()
{
    settings_.shutdownafter = false;
}

void SetupSteps::dialogClosed()
{
    if (settings_.ini().numericflag(kCs, QStringLiteral("colsej"))) {
        settings_.shutdownafter = true;
    } else {
        settings_.shutdownafter = false;
        settings_.ini().writeini(kCs, QStringLiteral("colsej"), QStringLiteral("0"));
    }
}

QuickBellTexts SetupSteps::readQuickBells()
{
    QuickBellTexts t;
    IniFile &ini = settings_.ini();
    for (int i = 0; i < 10; ++i) {
        t.names[i] =
            ini.readini(QStringLiteral("bellname"), QStringLiteral("bellname%1").arg(i + 1));
        t.targets[i] = ini.readini(QStringLiteral("music"), QStringLiteral("bell%1").arg(i + 1));
    }
    return t;
}

QString SetupSteps::saveQuickBells(const QuickBellTexts &texts)
{
    // Nothing is written until every entry passes, so a refusal leaves the ini untouched; a blank
    // name is reported before any bad target.
    for (const QString &name : texts.names) {
        if (name.trimmed().isEmpty())
            return QStringLiteral("铃声名称不能留空！");
    }
    for (const QString &target : texts.targets) {
        QString t = target.trimmed();
        // The refusal quotes the target as it was typed, with its blanks.
        if (targetkind(t, settings_) < 1)
            return QStringLiteral("文件") + target + QStringLiteral("未找到或格式不正确！");
    }
    IniFile &ini = settings_.ini();
    for (int i = 0; i < 10; ++i)
        ini.writeini(QStringLiteral("bellname"), QStringLiteral("bellname%1").arg(i + 1),
                     texts.names[i].trimmed());
    for (int i = 0; i < 10; ++i)
        ini.writeini(QStringLiteral("music"), QStringLiteral("bell%1").arg(i + 1),
                     texts.targets[i].trimmed());
    // The bells are reloaded from the new ini first, so the captions and today's bells are built
    // from the saved values.
    settings_.loadbells();
    call(hooks_.getcommandname);
    call(hooks_.loadtoday);
    return QString();
}

OptionValues SetupSteps::openOptions()
{
    IniFile &ini = settings_.ini();
    OptionValues v;
    v.autorun = ini.numericflag(kCs, QStringLiteral("auto"));
    // Opening the page rewrites the start entry from "auto", which puts back an entry changed
    // outside the program; any text from clearautorun is dropped here.
    if (v.autorun)
        integration_.setautorun();
    else
        integration_.clearautorun();
    v.minimised = ini.numericflag(kCs, QStringLiteral("min"));
    v.shutdownAfterPlan = ini.numericflag(kCs, QStringLiteral("colsej"));
    v.includeSubfolders = ini.numericflag(kCs, QStringLiteral("zdir"));
    v.shuffle = ini.numericflag(kCs, QStringLiteral("sequence"));
    // Stored inverted: "volumecon" set means the control is on, which shows as an unchecked box.
    v.volumeDisabled = !ini.numericflag(kCs, QStringLiteral("volumecon"));
    return v;
}

QString SetupSteps::saveOptions(const OptionValues &v)
{
    IniFile &ini = settings_.ini();
    ini.writeini(kCs, QStringLiteral("auto"), flagText(v.autorun));
    QString autorunLeft;
    if (v.autorun)
        integration_.setautorun();
    else
        autorunLeft = integration_.clearautorun();
    ini.writeini(kCs, QStringLiteral("min"), flagText(v.minimised));
    ini.writeini(kCs, QStringLiteral("colsej"), flagText(v.shutdownAfterPlan));
    ini.writeini(kCs, QStringLiteral("zdir"), flagText(v.includeSubfolders));
    settings_.includeSubfolders = v.includeSubfolders;
    ini.writeini(kCs, QStringLiteral("volumecon"), flagText(!v.volumeDisabled));
    // Called directly because it takes an argument, while call() only takes void() hooks.
    if (hooks_.setvolumecontrol)
        hooks_.setvolumecontrol(!v.volumeDisabled);
    ini.writeini(kCs, QStringLiteral("sequence"), flagText(v.shuffle));
    settings_.shuffle = v.shuffle;
    call(hooks_.loadtoday);
    // Only removing the start entry can produce a message; the ini writes are not checked.
    return autorunLeft;
}

void SetupSteps::saveHolidays()
{
    call(hooks_.loadtoday);
}

} // namespace vododa
