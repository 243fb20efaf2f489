#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace tessarin {

// Short notices through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), which GNOME Shell and Plasma always run and sway users add (mako, dunst);
// it is there even where no tray is (GNOME without the AppIndicator extension). Where no
// service answers, `fallback` shows the notice some other way. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    // Called with the text when the notification service did not take it.
    std::function<void(const QString&)> fallback;

    // Shows the text as a notice that replaces this program's previous one and leaves no
    // entry in the desktop's notification history. Does not wait for the service.
    void show(const QString& text);

private:
    uint lastId_ = 0;
};

} // namespace tessarin
