#pragma once

#include "ui/settings/SettingsForm.h"

namespace tessarin {

class AppSettings;

// "菜单": how the history is grouped, numbered and laid out in the menus.
class MenuSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit MenuSettingsTab(AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace tessarin
