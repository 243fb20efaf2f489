/*
 * Wraps the application's current style and, after the base style draws a check box indicator,
 * strokes a one-pixel frame in Tones::outline's colour around it. apply hands one shared instance
 * to every check box it is given.
 */
#include "ui/IndicatorStyle.h"

#include "ui/Tones.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

namespace tessarin {

// Built from a new style made by the application style's name, rather than from the application's
// style object itself.
IndicatorStyle::IndicatorStyle() : QProxyStyle(QApplication::style()->name()) {}

void IndicatorStyle::apply(QCheckBox* box) {
    // QPointer turns null if the style is destroyed, and a new one is then made. Parenting it to
    // qApp frees it with the application.
    static QPointer<IndicatorStyle> style;
    if (!style) {
        style = new IndicatorStyle;
        style->setParent(qApp);
    }
    box->setStyle(style);
}

QColor IndicatorStyle::outline(const QPalette& palette) {
    return Tones::outline(palette);
}

void IndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox) return;
    // The focus outline the style draws for keyboard focus stays as it is.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline(option->palette), 1));
    // Inset by half a pixel so the one-pixel line falls on pixel centres, and by 1.5 on the right
    // and bottom so it stays inside the indicator's rect.
    painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5));
    painter->restore();
}

} // namespace tessarin
