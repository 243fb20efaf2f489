#pragma once

#include "services/HotKeyCenter.h"
#include "ui/settings/SettingsForm.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace tessarin {

class FormSection;
class HotKeyRoutes;
class Prompts;
class SymbolLabel;

// "快捷键": the global hot keys and the route by which each one is live (or that another
// program holds it), the commands that open the menus where the desktop must bind them, and
// what the modifier keys do in the menus.
class ShortcutsTab : public SettingsForm {
    Q_OBJECT
public:
    // Without `routes` the hot keys are X11 grabs, registered or not.
    ShortcutsTab(const QList<HotKeyStatus>& hotKeyStatus, HotKeyRoutes* routes, Prompts& prompts,
                 QWidget* parent = nullptr);

    FormSection* hotKeysSection() const { return hotKeys_; }
    FormSection* commandsSection() const { return commands_; }
    QPushButton* addGnomeButton() const { return addGnome_; }

private:
    void showRoutes();
    void addGnomeShortcuts();

    QList<HotKeyStatus> status_;
    FormSection* hotKeys_;
    HotKeyRoutes* routes_;
    Prompts& prompts_;
    QList<QHBoxLayout*> trailing_;
    FormSection* commands_;
    QList<QLineEdit*> commandFields_;
    QPushButton* addGnome_;
    SymbolLabel* gnomeAdded_;
    QWidget* gnomeRow_;
};

} // namespace tessarin
