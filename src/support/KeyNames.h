#pragma once

#include <QString>
#include <Qt>

namespace tessarin::KeyNames {

// Key combinations as every menu, tool tip and tab of the program writes them: the Linux key
// names in one order, "Ctrl", "Super", "Alt", "Shift", then the key ("Ctrl+Super+V").

// Qt's modifiers (Meta is the Super key) and a key ("1", "q", ","; letters are shown upper
// case); just the modifiers when `key` is empty.
QString combination(Qt::KeyboardModifiers modifiers, const QString& key);

// A combination another program described, in those names: "Meta+Ctrl+V" (as KDE writes it)
// becomes "Ctrl+Super+V". Parts it does not know as modifiers stay as they are, after them.
QString normalized(const QString& described);

} // namespace tessarin::KeyNames
