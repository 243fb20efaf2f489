#include "ui/transfer/ColourEmoji.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace tessarin {

QFont withColourEmoji(const QFont& base) {
    static const QString emoji = QStringLiteral("Noto Color Emoji");
    if (!QFontDatabase::hasFamily(emoji)) return base;
    QStringList families = base.families();
    if (families.isEmpty()) families.append(base.family());
    if (families.contains(emoji)) return base;
    // An alias such as "Sans Serif" is no family of the database: named as the family it
    // resolves to, or the emoji font would stand first, digits and "#" included. The families
    // after it (the one for Chinese) stay.
    if (!QFontDatabase::hasFamily(families.first()))
        families.first() = QFontInfo(QFont(families.first())).family();
    families.append(emoji);
    QFont font = base;
    font.setFamilies(families);
    return font;
}

} // namespace tessarin
