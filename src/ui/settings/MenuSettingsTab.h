#pragma once

#include "ui/settings/SettingsForm.h"

namespace tessarin {

class AppSettings;

// "菜单": how the history is grouped, numbered and laid out in the menus, and how typing
// searches them.
class MenuSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    // `missingRecognizerPackages`: what reading text in images still needs installed.
    explicit MenuSettingsTab(AppSettings& settings,
                             const QStringList& missingRecognizerPackages = {},
                             QWidget* parent = nullptr);
};

} // namespace tessarin
