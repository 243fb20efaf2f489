/*
 * Paints a one-pixel line, fixed across its orientation and stretching along it, in the palette's
 * primary ink at a low alpha.
 */
#include "ui/transfer/Divider.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>

namespace tessarin {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = TransferStyle::primary(palette());
    // Dark palettes get the stronger alpha, 0.22 against 0.14.
    line.setAlphaF(TransferStyle::isDark(palette()) ? 0.22 : 0.14);
    painter.fillRect(rect(), line);
}

} // namespace tessarin
