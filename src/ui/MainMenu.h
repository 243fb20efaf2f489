#pragma once

#include <QObject>
#include <functional>

class QMainWindow;
class QWidget;

namespace tessarin {

// The application and window commands with their shortcuts. Linux windows carry no
// application menu bar (that is the Mac's screen-wide menu), so each window the window manager
// opens gets the commands as shortcuts only: Ctrl+, settings, Ctrl+Q quit, Ctrl+W close,
// Ctrl+M minimise. Editing keys are left to the focused widget, which handles them itself
// (a window-wide Ctrl+C would take the key from a selectable label). "关于 Tessarin" lives at
// the foot of the settings' "通用" tab.
class MainMenu : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showSettings;
        std::function<void()> quit;
    };
    explicit MainMenu(Actions actions, QObject* parent = nullptr);

    // Adds the commands to the window as shortcuts.
    void attach(QMainWindow& window) const;

    // The about box: name and version.
    static void showAbout(QWidget* parent);

private:
    Actions actions_;
};

} // namespace tessarin
