/*
 * Draws only a tinted symbol centred in a fixed area. The colour falls back to the palette's
 * secondary colour when none was set. setShown only switches painting on and off, so geometry and
 * clicks are untouched.
 */
#include "ui/transfer/SymbolButton.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>

namespace tessarin {

SymbolButton::SymbolButton(const QString& symbol, int symbolSize, QSize area, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), symbolSize_(symbolSize), area_(area) {
    setFixedSize(area);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setSymbol(const QString& symbol, QColor colour) {
    symbol_ = symbol;
    colour_ = colour;
    update();
}

void SymbolButton::setShown(bool shown) {
    // An unchanged value skips the repaint.
    if (shown_ == shown) return;
    shown_ = shown;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter painter(this);
    QColor colour = colour_.isValid() ? colour_ : TransferStyle::secondary(palette());
    // Disabled multiplies whatever alpha the colour has by 0.45 rather than replacing it; pressed
    // then divides the brightness by 1.3.
    if (!isEnabled()) colour.setAlphaF(colour.alphaF() * 0.45);
    if (isDown()) colour = colour.darker(130);
    const QPixmap pixmap = TransferStyle::symbol(symbol_, symbolSize_, colour, devicePixelRatioF());
    painter.drawPixmap((width() - symbolSize_) / 2, (height() - symbolSize_) / 2, pixmap);
}

} // namespace tessarin
