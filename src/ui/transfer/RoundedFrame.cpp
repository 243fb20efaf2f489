/*
 * Wraps one child in a vertical layout with the given insets and paints a filled rounded rectangle
 * with a faint border behind it. It also strips the child's own ground so that shape shows
 * through.
 */
#include "ui/transfer/RoundedFrame.h"

#include "ui/transfer/TransferStyle.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessarin {

RoundedFrame::RoundedFrame(QWidget* child, qreal radius, QMargins margins, QWidget* parent)
    : QWidget(parent), radius_(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margins);
    layout->addWidget(child);
    clearEditorGround(*child);
}

void RoundedFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Insetting by half a pixel lays the 1-pixel pen on whole pixels, so the border stays sharp
    // and inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, TransferStyle::textBackground(palette()));
    QColor line = TransferStyle::primary(palette());
    // The border is the primary text colour at low alpha, slightly stronger on dark palettes.
    line.setAlphaF(TransferStyle::isDark(palette()) ? 0.22 : 0.16);
    painter.setPen(QPen(line, 1));
    painter.drawPath(path);
}

void clearEditorGround(QWidget& editor) {
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor.setPalette(palette);
    // Scroll areas also draw a frame and fill their viewport, so both are turned off; any other
    // widget only gets the transparent base.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&editor)) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setAutoFillBackground(false);
    }
}

} // namespace tessarin
