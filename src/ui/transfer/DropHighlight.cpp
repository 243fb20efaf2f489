/*
 * Paints the drop target: a faintly filled accent rounded rectangle with a dashed 2-pixel border,
 * then a symbol and one headline line of text, centred together as one block. It draws only and
 * handles no input.
 */
#include "ui/transfer/DropHighlight.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tessarin {

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dropHighlight"));
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = TransferStyle::accent(palette());
    QPainterPath path;
    // The 2-pixel border lies inside the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    QColor fill = accent;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
    QPen pen(accent, 2);
    pen.setDashPattern({3, 3}); // in pen widths: 6-pixel dashes
    painter.setPen(pen);
    painter.drawPath(path);

    const int symbolSize = 32;
    const QFont font = TransferStyle::font(TransferStyle::TextStyle::headline, this->font());
    const QFontMetrics metrics(font);
    // The block is the symbol, an 8-pixel gap and one text line: with a 17-pixel font height total
    // is 57, and in a 400-pixel-tall widget top is (400 - 57) / 2 = 171.
    const int total = symbolSize + 8 + metrics.height();
    const int top = (height() - total) / 2;
    painter.drawPixmap((width() - symbolSize) / 2, top,
                       TransferStyle::symbol(QStringLiteral("arrow.down.doc"), symbolSize, accent,
                                             devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(TransferStyle::primary(palette()));
    // The text box starts under the symbol and gap and spans the full width, so AlignCenter
    // centres it across the widget.
    painter.drawText(QRect(0, top + symbolSize + 8, width(), metrics.height()), Qt::AlignCenter,
                     QStringLiteral("松开即发送给所有设备"));
}

} // namespace tessarin
