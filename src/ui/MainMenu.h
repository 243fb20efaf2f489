#pragma once

#include <QObject>
#include <functional>

class QMainWindow;
class QMenuBar;

namespace tessarin {

// The application, editing and window commands with their shortcuts. Linux has no global
// menu bar, so every window the window manager opens gets its own copy.
class MainMenu : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showSettings;
        std::function<void()> quit;
    };
    explicit MainMenu(Actions actions, QObject* parent = nullptr);

    // Builds the three menus into the window's menu bar.
    void attach(QMainWindow& window) const;

private:
    Actions actions_;
};

} // namespace tessarin
