#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QMainWindow;
class QWidget;

namespace tessarin {

class MainMenu;

// Accessory: no launcher presence (tray only). Regular: the application shows as a normal
// application. A recorded state; Linux desktops have no Dock to show it in.
enum class ActivationPolicy { accessory, regular };

// The application's windows, at most one per id. Owns them; reports closings through
// onClose and keeps the activation policy in step with them.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget*()>;

    explicit WindowManager(QObject* parent = nullptr);
    ~WindowManager() override;

    // Opens the window `id` with the title and fresh content, or only brings it forward
    // when it is already open (keeping its content, title and position).
    void show(const QString& id, const QString& title, const ContentBuilder& content = {});
    // A window is closing; ignored unless it is one of ours.
    void windowWillClose(QObject* window);
    // Another program destroyed the native window `nativeId`: if it is one of ours, it is
    // closed as if the user had closed it.
    void nativeWindowDestroyed(quintptr nativeId);

    QMainWindow* window(const QString& id) const;
    QStringList openIds() const;
    bool hasVisibleWindows() const;

    bool keepsAppInDock() const { return keepsAppInDock_; }
    // Also brings the activation policy in step with the flag.
    void setKeepsAppInDock(bool keeps);
    ActivationPolicy activationPolicy() const { return policy_; }
    void setActivationPolicy(ActivationPolicy policy);

    // Every window opened afterwards carries this menu's commands.
    void setMainMenu(const MainMenu* menu) { mainMenu_ = menu; }

    std::function<void(const QString&)> onClose;
    // Brings this application to the front; installed by the application.
    std::function<void()> activateSelf;

Q_SIGNALS:
    void activationPolicyChanged(tessarin::ActivationPolicy policy);

private:
    // Regular while a window is open or the application keeps its launcher presence.
    void updateActivationPolicy();

    QHash<QString, QPointer<QMainWindow>> windows_;
    const MainMenu* mainMenu_ = nullptr;
    bool keepsAppInDock_ = false;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
};

} // namespace tessarin
