#include "ui/settings/ToggleSwitch.h"

#include "ui/Tones.h"

#include <QPainter>

namespace tessarin {

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setText(accessibleName);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {42, 26};
}

QColor ToggleSwitch::trackColour(const QPalette& palette, bool checked) {
    // Off: a grey that still stands out from the card (the style's mid grey may not: 1.03:1
    // under Adwaita-dark).
    return checked ? palette.color(QPalette::Highlight)
                   : Tones::faded(palette.color(QPalette::Text), palette.color(QPalette::Base), 0.6,
                                  3.0);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // The track leaves room around it for the focus ring, which stands apart from it: a ring
    // in the selection colour touching an on track of that colour would not be seen.
    const QRectF track = QRectF(rect()).adjusted(3, 4, -3, -4);
    const qreal radius = track.height() / 2;
    const QPalette& pal = palette();
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour(pal, isChecked()));
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Tones::focusRing(pal), 1.5));
        const QRectF ring = track.adjusted(-2.25, -2.25, 2.25, 2.25);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

} // namespace tessarin
