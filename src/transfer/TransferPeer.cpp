/*
 * Converts a device kind to and from the lower-case words "phone", "tablet" and "desktop"; any
 * other word, case included, gives no kind.
 */
#include "transfer/TransferPeer.h"

namespace tessarin {

QString TransferPeer::kindText(Kind kind) {
    switch (kind) {
    case Kind::phone:
        return QStringLiteral("phone");
    case Kind::tablet:
        return QStringLiteral("tablet");
    case Kind::desktop:
        // Desktop breaks out, so the return after the switch also answers an out-of-range value.
        break;
    }
    return QStringLiteral("desktop");
}

std::optional<TransferPeer::Kind> TransferPeer::kindFromText(const QString& text) {
    if (text == QLatin1String("phone")) return Kind::phone;
    if (text == QLatin1String("tablet")) return Kind::tablet;
    if (text == QLatin1String("desktop")) return Kind::desktop;
    return std::nullopt;
}

} // namespace tessarin
