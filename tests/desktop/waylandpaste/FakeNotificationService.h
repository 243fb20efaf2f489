#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tessarin::test {

// The desktop's notification service on the test's private session bus, on a connection of
// its own so calls to it really cross the bus. Records the summary of every notice.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    FakeNotificationService()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("fake-notifications"))) {}
    ~FakeNotificationService() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    bool start() {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QStringList summaries;
    QStringList applications;

public Q_SLOTS:
    uint Notify(const QString& application, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        applications.append(application);
        summaries.append(summary);
        return replacesId != 0 ? replacesId : uint(summaries.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    QDBusConnection bus_;
};

} // namespace tessarin::test
