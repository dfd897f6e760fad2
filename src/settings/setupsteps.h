// What the settings dialog does with the ini file and the rest of the program, apart from
// its window: reading and saving the quick-bell page and the options page, and giving back
// the shutdown after the last bell when the dialog goes away.
#pragma once

#include <QString>
#include <array>
#include <functional>

namespace vododa {

class AppSettings;
class SystemIntegration;

// What a save asks of other parts of the program.
struct SetupHooks {
    std::function<void()> getcommandname;       // the control panel's quick-bell captions
    std::function<void(bool)> setvolumecontrol; // master-volume control on or off
    std::function<void()> loadtoday;            // reload today's bells
};

struct QuickBellTexts {
    std::array<QString, 10> names;
    std::array<QString, 10> targets;
};

struct OptionValues {
    bool autorun = false;           // Check1, "auto"
    bool minimised = false;         // Check2, "min"
    bool shutdownAfterPlan = false; // Check3, "colsej"
    bool shuffle = false;           // Check4, "sequence"
    bool includeSubfolders = false; // Check6, "zdir"
    bool volumeDisabled = false;    // Check7, "volumecon" not 1
};

class SetupSteps {
public:
    SetupSteps(AppSettings &settings, SystemIntegration &integration, SetupHooks hooks);

    // The dialog is created: the shutdown after the last bell waits until it closes.
    void dialogCreated();
    // The dialog closes, saved or not: "colsej" decides again ("0" written when it is off).
    void dialogClosed();

    // Page 1.
    QuickBellTexts readQuickBells();
    // Checks and saves; returns the refusal shown under the title "警告！", or empty when
    // everything was saved.
    QString saveQuickBells(const QuickBellTexts &texts);

    // Page 2: reads the boxes' states and brings the start entry in line with "auto".
    OptionValues openOptions();
    // Saves the options; empty, or why the start entry could not be removed.
    QString saveOptions(const OptionValues &values);

    // Page 3.
    void saveHolidays();

private:
    AppSettings &settings_;
    SystemIntegration &integration_;
    SetupHooks hooks_;
};

} // namespace vododa
