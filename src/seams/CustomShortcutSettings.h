#pragma once

#include "models/CustomShortcut.h"

#include <QList>
#include <optional>

namespace tessarin {

// The desktop's list of custom shortcuts that run commands (GNOME's settings). Main thread.
class CustomShortcutSettings {
public:
    virtual ~CustomShortcutSettings() = default;

    // Whether this desktop's settings have custom shortcuts at all.
    virtual bool available() const = 0;
    // Every listed shortcut, in list order.
    virtual QList<CustomShortcut> list() const = 0;
    // Writes each shortcut and appends it to the list, leaving every other entry as it is.
    // A readable error when the settings refuse.
    virtual std::optional<QString> add(const QList<CustomShortcut>& shortcuts) = 0;
};

} // namespace tessarin
