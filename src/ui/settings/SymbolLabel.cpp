/*
 * Draws a symbol image beside a word-wrapped plain text. An optional colour is applied to the text
 * and adjusted for readability. It is adjusted again whenever the palette changes.
 */
#include "ui/settings/SymbolLabel.h"

#include "ui/SymbolImages.h"
#include "ui/Tones.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tessarin {

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QColor& color,
                         QWidget* parent)
    : QWidget(parent), color_(color) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* image = new QLabel(this);
    // The image is 16 px for line heights up to 18 px, and 18 px otherwise. It is rendered at the
    // screen's pixel ratio.
    const int side = fontMetrics().height() <= 18 ? 16 : 18;
    image->setPixmap(SymbolImages::image(symbol).pixmap(QSize(side, side), devicePixelRatioF()));
    image->setFixedSize(side, side);
    // Top alignment keeps the symbol beside the first line when the text wraps.
    layout->addWidget(image, 0, Qt::AlignTop);
    text_ = new QLabel(text, this);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(text_, 1);
    applyColour();
}

void SymbolLabel::applyColour() {
    // Without a valid colour, the label keeps the palette's own text colour.
    if (!color_.isValid()) return;
    // Darkened or lightened as the theme needs to be read, on a card (the base colour) or on
    // the window.
    const QColor base = palette().color(QPalette::Base), window = palette().color(QPalette::Window);
    // The colour is made readable against whichever background it contrasts with less, so it stays
    // readable on both.
    const QColor ground =
        Tones::contrast(color_, window) < Tones::contrast(color_, base) ? window : base;
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, Tones::readable(color_, ground));
    text_->setPalette(pal);
}

void SymbolLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme switch changes the palette, so the colour is worked out again.
    if (event->type() == QEvent::PaletteChange) applyColour();
}

QString SymbolLabel::text() const {
    return text_->text();
}

} // namespace tessarin
