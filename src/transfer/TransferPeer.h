#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace tessarin {

// A device that took part in a transfer session.
struct TransferPeer {
    enum class Kind { phone, tablet, desktop };

    // A device counts as online while its last request is younger than this.
    static constexpr std::chrono::milliseconds onlineWindow{10'000};

    QString id;
    QString name;
    Kind kind = Kind::desktop;
    QDateTime lastSeen;

    bool isOnline(const QDateTime& now, std::chrono::milliseconds window = onlineWindow) const {
        return lastSeen.msecsTo(now) < window.count();
    }

    // "phone", "tablet", "desktop".
    static QString kindText(Kind kind);
    static std::optional<Kind> kindFromText(const QString& text);

    friend bool operator==(const TransferPeer&, const TransferPeer&) = default;
};

} // namespace tessarin
