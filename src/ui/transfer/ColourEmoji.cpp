#include "ui/transfer/ColourEmoji.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace tessarin {

QFont withColourEmoji(const QFont& base) {
    static const QString emoji = QStringLiteral("Noto Color Emoji");
    if (!QFontDatabase::hasFamily(emoji)) return base;
    QFont font = base;
    // The family the base really resolves to: an alias such as "Sans Serif" is no family of
    // the database, and the emoji font would stand first, digits and "#" included.
    const QString family = QFontInfo(base).family();
    if (family == emoji) return base;
    font.setFamilies({family, emoji});
    return font;
}

} // namespace tessarin
