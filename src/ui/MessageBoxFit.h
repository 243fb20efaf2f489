#pragma once

#include <QString>

class QMessageBox;

namespace tessarin::MessageBoxFit {

// `text` with its Chinese runs held together: a line may break at a space or after
// punctuation, never between two Han characters ("未能读取文" / "件"). Without a dictionary
// of words, the clause is the unit that is sure never to split one.
QString keepWordsWhole(const QString& text);

// Lays the box's texts out whole (as above) and makes it at least as wide as its title, which
// the window manager would otherwise cut ("关于… arin"). Call once its texts are set.
void fit(QMessageBox& box);

} // namespace tessarin::MessageBoxFit
