/*
 * Paints the button as a filled circle in the accent colour with a centred 14-pixel white symbol.
 * Its look depends only on the enabled and pressed states.
 */
#include "ui/transfer/SendButton.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>

namespace tessarin {

SendButton::SendButton(int diameter, QWidget* parent)
    : QAbstractButton(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    // With no focus policy, clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void SendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = TransferStyle::accent(palette());
    if (!isEnabled()) fill.setAlphaF(0.4);
    // Disabled fades the fill first and pressed darkens the result, so the two effects can
    // combine.
    if (isDown()) fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    const int symbol = 14;
    painter.drawPixmap((width() - symbol) / 2, (height() - symbol) / 2,
                       TransferStyle::symbol(QStringLiteral("paperplane.fill"), symbol, Qt::white,
                                             devicePixelRatioF()));
}

} // namespace tessarin
