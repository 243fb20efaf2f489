#pragma once

#include <QString>

namespace tessarin {

// A desktop's custom shortcut that runs a command. In GNOME's settings each is one
// relocatable settings object at `path`, listed in the media-keys plugin's
// `custom-keybindings`.
struct CustomShortcut {
    QString path;
    QString name;
    QString command;
    QString binding; // e.g. "<Shift><Super>v"; empty when no key is assigned
    friend bool operator==(const CustomShortcut&, const CustomShortcut&) = default;
};

} // namespace tessarin
