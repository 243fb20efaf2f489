#pragma once

#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsServices.h"

class QComboBox;
class QWidget;

namespace tessarin {

class AppSettings;
class FormSection;
class ToggleSwitch;

// "通用": the tray icon, starting at login, automatic pasting and its permission, and the
// delay before a secret is wiped.
class GeneralSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    GeneralSettingsTab(AppSettings& settings, SettingsServices services, QWidget* parent = nullptr);

    bool launchesAtLogin() const { return launchesAtLogin_; }
    bool isAccessibilityTrusted() const { return isAccessibilityTrusted_; }

    // Turns the login item on or off; a failure is shown and the switch shows the truth.
    void setLaunchesAtLogin(bool enabled);
    // Asks the trust check again (each time the application becomes active).
    void refreshAccessibility();

private:
    void updateStatusItemSection();

    AppSettings& settings_;
    SettingsServices services_;
    bool launchesAtLogin_ = false;
    bool isAccessibilityTrusted_ = false;
    FormSection* statusItemSection_ = nullptr;
    QComboBox* iconStyle_ = nullptr;
    ToggleSwitch* loginSwitch_ = nullptr;
    QWidget* trustedLabel_ = nullptr;
    QWidget* permissionButtons_ = nullptr;
};

} // namespace tessarin
