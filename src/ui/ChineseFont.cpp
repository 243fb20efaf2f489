/*
 * Picks one installed Simplified Chinese family once and appends it to the application's fonts,
 * leaving each font's own families first.
 */
#include "ui/ChineseFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace tessarin::ChineseFont {

QString family() {
    // Computed on the first call and cached for the process; a listed family wins in list order,
    // else the first installed family without "Serif" or "Mono" in its name.
    static const QString found = [] {
        const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const char* preferred :
             {"Noto Sans CJK SC", "Source Han Sans SC", "Source Han Sans CN", "WenQuanYi Micro Hei",
              "WenQuanYi Zen Hei", "Droid Sans Fallback"})
            if (installed.contains(QLatin1String(preferred))) return QString::fromLatin1(preferred);
        // Else any sans-serif family that writes it.
        for (const QString& name : installed)
            if (!name.contains(QLatin1String("Serif")) && !name.contains(QLatin1String("Mono")))
                return name;
        return QString();
    }();
    return found;
}

QFont withChinese(const QFont& font) {
    const QString chinese = family();
    QStringList families = font.families();
    // A font with no family list still keeps its single family ahead of the Chinese one.
    if (families.isEmpty()) families.append(font.family());
    if (chinese.isEmpty() || families.contains(chinese)) return font;
    families.append(chinese);
    QFont result = font;
    result.setFamilies(families);
    return result;
}

void apply() {
    if (family().isEmpty()) return;
    // Read before any setFont, so menus and tool tips are compared with the desktop's own general
    // font.
    const QFont general = QApplication::font();
    for (const char* kind : {"QMenu", "QTipLabel"}) {
        const QFont own = QApplication::font(kind);
        if (own != general) QApplication::setFont(withChinese(own), kind);
    }
    QApplication::setFont(withChinese(general));
}

} // namespace tessarin::ChineseFont
