/*
 * Sets a QLabel up as a section footer: wrapped plain text from the top leading corner, 8 px side
 * insets, 0.88 of the inherited font size, in the secondary tone.
 */
#include "ui/settings/FooterText.h"
#include "ui/Tones.h"

namespace tessarin {

FooterText::FooterText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setContentsMargins(8, 0, 8, 0);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    setFont(small);
    Tones::makeSecondary(this);
}

} // namespace tessarin
