/*
 * Paints a fixed-size card. When an image is set, the card is white and the code is scaled into
 * the square inside the margin; otherwise the card is tinted and shows an optional symbol above
 * one line of text, centred together as a block. Each setter stores its value and calls update(),
 * so the next paint always reads the latest state.
 */
#include "ui/transfer/QRCodeView.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tessarin {

namespace {
constexpr qreal cornerRadius = 12;
constexpr int placeholderSymbolSize = 34;
} // namespace

QRCodeView::QRCodeView(int codeSize, int margin, QWidget* parent)
    : QWidget(parent), codeSize_(codeSize), margin_(margin) {
    // The widget never resizes; for example, codeSize 176 and margin 10 give a 196 by 196 widget.
    setFixedSize(codeSize + 2 * margin, codeSize + 2 * margin);
}

void QRCodeView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QRCodeView::setPlaceholder(const QString& symbol, const QString& text) {
    placeholderSymbol_ = symbol;
    placeholderText_ = text;
    update();
}

void QRCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (!image_.isNull()) {
        painter.fillPath(card, Qt::white);
        // Clipping to the rounded path keeps anything drawn afterwards inside the card's rounded
        // edge.
        painter.setClipPath(card);
        // Nearest-neighbour scaling keeps every module a hard-edged square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The image is stretched to codeSize whatever its own pixel size, and returning here skips
        // the placeholder drawing entirely.
        painter.drawImage(QRect(margin_, margin_, codeSize_, codeSize_), image_);
        return;
    }
    painter.fillPath(card, TransferStyle::quaternary(palette()));
    const QColor ink = TransferStyle::secondary(palette());
    const QFont font = TransferStyle::font(TransferStyle::TextStyle::callout, this->font());
    const QFontMetrics metrics(font);
    const int textHeight = metrics.height();
    const bool withSymbol = !placeholderSymbol_.isEmpty();
    const int spacing = withSymbol ? 8 : 0;
    const int symbolSize = withSymbol ? placeholderSymbolSize : 0;
    // Centres symbol, gap and text as one block. With a symbol, a 196-high card and a 17-pixel
    // line, top = (196 - (34 + 8 + 17)) / 2 = 68; without a symbol, only the text height counts.
    const int top = (height() - (symbolSize + spacing + textHeight)) / 2;
    if (withSymbol) {
        painter.drawPixmap(
            (width() - symbolSize) / 2, top,
            TransferStyle::symbol(placeholderSymbol_, symbolSize, ink, devicePixelRatioF()));
    }
    painter.setPen(ink);
    painter.setFont(font);
    painter.drawText(QRect(0, top + symbolSize + spacing, width(), textHeight), Qt::AlignCenter,
                     placeholderText_);
}

} // namespace tessarin
