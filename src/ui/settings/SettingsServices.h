#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tessarin {

class ApplicationChooser;
class HotKeyRouteService;
class LoginItem;
class Prompts;

// What the settings window asks of the desktop besides the settings themselves. The
// application passes the real ones; tests pass fakes.
struct SettingsServices {
    LoginItem& loginItem;
    Prompts& prompts;
    ApplicationChooser& applicationChooser;
    // Whether synthetic paste keystrokes are possible now. The desktop has no permission
    // to ask for, so asking for it is asking this again.
    std::function<bool()> isAccessibilityTrusted;
    // Clears a stale permission record so that the desktop asks again.
    std::function<void()> reauthorize;
    // How the hot keys reach the program where X11 grabs are not enough; null: X11 only.
    HotKeyRouteService* hotKeyRoutes = nullptr;
    // Which way pastes into this desktop's windows, and what would let it paste directly
    // where it only copies; null: nothing to say.
    std::function<QString()> describePasting = {};
    // GNOME: pasting into Wayland windows through mutter's remote desktop can be switched off.
    bool offersRemoteDesktopChoice = false;
    // The packages the reading of text in images still needs; empty when it can run.
    QStringList missingTextRecognizerPackages;
};

} // namespace tessarin
