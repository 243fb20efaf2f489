/*
 * A centred, word-wrapped hint in the secondary text colour that expands to fill the space of an
 * empty pane.
 */
#include "ui/snippets/EmptyPane.h"
#include "ui/Tones.h"

namespace tessarin {

EmptyPane::EmptyPane(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    Tones::makeSecondary(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

} // namespace tessarin
