#include "ui/transfer/TransferStyle.h"

#include "ui/SymbolImages.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>

static void initTransferSymbols() {
    Q_INIT_RESOURCE(transfersymbols);
}

namespace tessarin::TransferStyle {

QFont font(TextStyle style, const QFont& base) {
    QFont f = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::caption:
        f.setPointSizeF(size * 0.82);
        break;
    case TextStyle::callout:
        f.setPointSizeF(size * 0.93);
        break;
    case TextStyle::body:
        break;
    case TextStyle::headline:
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::title3:
        f.setPointSizeF(size * 1.2);
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::title2:
        f.setPointSizeF(size * 1.35);
        break;
    }
    return f;
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

namespace {

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette) {
    return withAlpha(primary(palette), 0.6);
}

QColor tertiary(const QPalette& palette) {
    return withAlpha(primary(palette), 0.35);
}

QColor quaternary(const QPalette& palette) {
    return withAlpha(primary(palette), isDark(palette) ? 0.12 : 0.09);
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor controlBackground(const QPalette& palette) {
    return isDark(palette) ? palette.color(QPalette::Window).lighter(135)
                           : palette.color(QPalette::Base);
}

QColor textBackground(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor sidebarBackground(const QPalette& palette) {
    const QColor under = isDark(palette) ? QColor(0, 0, 0) : QColor(120, 120, 128);
    return withAlpha(under, isDark(palette) ? 0.35 * 0.6 : 0.35 * 0.3);
}

QColor orange(const QPalette& palette) {
    return isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

QColor green(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 180, 70);
}

QPixmap symbol(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
    static const bool resources = (initTransferSymbols(), true);
    (void)resources;
    const QIcon icon = SymbolImages::image(name);
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.paint(&painter, QRect(0, 0, pixels, pixels));
        // One colour, whatever the drawing's own: the symbol takes the colour of its text.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void styleLabel(QLabel& label, TextStyle style, const QColor& colour) {
    label.setFont(font(style, label.font()));
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label.setPalette(palette);
}

} // namespace tessarin::TransferStyle
