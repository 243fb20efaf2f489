#pragma once

#include <QFont>
#include <QString>

// Chinese text drawn in a family named for it rather than found by font fallback: Qt's
// fallback face for Han characters draws them heavier than the Latin text beside them (light
// text on a dark theme shows it most), and in Japanese forms unless the locale is Chinese.
namespace tessarin::ChineseFont {

// The installed family for Simplified Chinese, best first; empty when there is none.
QString family();

// `font` with that family after its own, so Latin text keeps the desktop's family.
QFont withChinese(const QFont& font);

// The application's fonts (and the menus' and tool tips' when the desktop sets them apart)
// draw Chinese in that family. Called once the desktop's theme has set its fonts.
void apply();

} // namespace tessarin::ChineseFont
