#pragma once

#include "services/HotKeyCenter.h"
#include "ui/settings/SettingsForm.h"

namespace tessarin {

// "快捷键": the global hot keys and whether each could be registered, and what the
// modifier keys do in the menus.
class ShortcutsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit ShortcutsTab(const QList<HotKeyStatus>& hotKeyStatus, QWidget* parent = nullptr);
};

} // namespace tessarin
