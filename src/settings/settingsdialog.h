// The settings dialog "bellsetup": one of three pages (quick bells, options, holidays) and
// the button "完  成" that saves it and closes the dialog.
#pragma once

#include "settings/setupsteps.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace vododa {

class AppSettings;
class HolidayBook;
class Store;
class SystemIntegration;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // page: 1 quick bells, 2 options, 3 holidays (fixed for the dialog's life).
    SettingsDialog(int page, AppSettings &settings, Store &store, SystemIntegration &integration,
                   SetupHooks hooks, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    int page() const { return page_; }

    // Closes the dialog as its close button does (nothing of pages 1 and 2 is saved).
    void done(int result) override;

    // Holiday page: refills the grid from the store.
    void viewholiday();

signals:
    // Asks the operator to confirm and then restarts (the automatic-logon test).
    void restartRequested();

private:
    void buildQuickBells();
    void buildOptions();
    // Switching the PC on before the first bell: greyed, with the reason, where it cannot be.
    void buildWakeOption(QWidget *frame);
    void buildHolidays();
    // Evening out the loudness of bells, on the options page: its box and its save.
    void buildLoudnessOptions();
    void saveLoudnessOptions();
    void finish();
    void browse(int n);
    void silentSounds();
    void autoLogon();
    void autoLogonOff();
    void addHoliday();
    void deleteHoliday();

    int page_;
    AppSettings &settings_;
    Store &store_;
    SystemIntegration &integration_;
    SetupSteps steps_;
    std::unique_ptr<HolidayBook> holidays_;
    bool closed_ = false;

    QLineEdit *names_[10] = {};
    QLineEdit *targets_[10] = {};
    QCheckBox *checks_[8] = {}; // Check1 … Check7 by number (Check5 unused)
    QCheckBox *wake_ = nullptr;
    QSpinBox *wakeLead_ = nullptr;
    QLabel *user_ = nullptr;
    QLineEdit *password_ = nullptr;
    QPushButton *autologonOff_ = nullptr;
    QTableWidget *grid_ = nullptr;
    QCheckBox *evenLoud_ = nullptr;
    QCheckBox *keepAwake_ = nullptr;
    QDoubleSpinBox *loudTarget_ = nullptr;
};

} // namespace vododa
