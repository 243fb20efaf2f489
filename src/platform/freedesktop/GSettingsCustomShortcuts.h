#pragma once

#include "seams/CustomShortcutSettings.h"

namespace tessarin {

// GNOME's custom shortcuts through GSettings: the `custom-keybindings` list of
// org.gnome.settings-daemon.plugins.media-keys and one relocatable
// `…media-keys.custom-keybinding` object (name, command, binding) per entry. Reads and writes
// whatever backend GSettings uses in this process (dconf in a GNOME session).
class GSettingsCustomShortcuts : public CustomShortcutSettings {
public:
    // Both schemas are installed (gnome-settings-daemon's).
    bool available() const override;
    QList<CustomShortcut> list() const override;
    std::optional<QString> add(const QList<CustomShortcut>& shortcuts) override;
};

} // namespace tessarin
