#include "ui/transfer/TransferStyle.h"

#include "ui/SymbolImages.h"
#include "ui/Tones.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmapCache>
#include <QTextDocument>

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

QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

namespace {

// The ground secondary text is hardest to read on: of the window, the fields, the bubbles
// and the sidebar, the one closest to the text colour.
QColor faintestGround(const QPalette& palette) {
    const QColor text = primary(palette);
    QColor worst = palette.color(QPalette::Window);
    for (const QColor& ground :
         {textBackground(palette), controlBackground(palette), sidebarBackground(palette)})
        if (Tones::contrast(text, ground) < Tones::contrast(text, worst)) worst = ground;
    return worst;
}

} // namespace

// Mixed from the text and its ground, as the settings window does: an alpha over an unknown
// ground gives no contrast one can count on.
QColor secondary(const QPalette& palette) {
    return Tones::secondary(primary(palette), faintestGround(palette));
}

// Quieter still: for symbols and large text, at least 3:1.
QColor tertiary(const QPalette& palette) {
    return Tones::faded(primary(palette), faintestGround(palette), 0.6, 3.0);
}

// A fill (placeholder cards, thumbnails' ground), not a colour to read: see-through, so it
// darkens the sidebar and a bubble alike.
QColor quaternary(const QPalette& palette) {
    QColor fill = primary(palette);
    fill.setAlphaF(isDark(palette) ? 0.12 : 0.09);
    return fill;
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
    // The under-page colour at 35 % over the window, mixed rather than laid over it.
    const QColor under = isDark(palette) ? QColor(0, 0, 0) : QColor(120, 120, 128);
    return Tones::mix(palette.color(QPalette::Window), under,
                      isDark(palette) ? 0.35 * 0.6 : 0.35 * 0.3);
}

QColor orange(const QPalette& palette) {
    // Warnings are read as text (the countdown, the byte counter): darkened as needed.
    return Tones::readable(isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0),
                           faintestGround(palette));
}

QColor green(const QPalette& palette) {
    return isDark(palette) ? QColor(48, 209, 88) : QColor(40, 180, 70);
}

QPixmap symbol(const QString& name, int size, const QColor& colour, qreal devicePixelRatio) {
    static const bool resources = (initTransferSymbols(), true);
    (void)resources;
    // Buttons draw their symbol at every paint; drawing the vector image each time costs.
    // Qt's own pixmap cache is bounded and goes with the application.
    const QString key = QStringLiteral("tessarin-symbol:%1:%2:%3:%4:%5")
                            .arg(name, QIcon::themeName())
                            .arg(size)
                            .arg(colour.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // One colour, whatever the drawing's own: the symbol takes the colour of its text.
    const int pixels = qRound(size * devicePixelRatio);
    pixmap = SymbolImages::tinted(SymbolImages::sourceImage(name), {pixels, pixels}, colour);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QColor colour(Ink ink, const QPalette& palette) {
    switch (ink) {
    case Ink::primary:
        return primary(palette);
    case Ink::secondary:
        return secondary(palette);
    case Ink::tertiary:
        return tertiary(palette);
    case Ink::accent:
        return accent(palette);
    case Ink::orange:
        return orange(palette);
    case Ink::white:
        break;
    }
    return Qt::white;
}

namespace {

constexpr char inkProperty[] = "tessarinInk";
constexpr char symbolProperty[] = "tessarinSymbol";
constexpr char symbolSizeProperty[] = "tessarinSymbolSize";

void paintLabel(QLabel& label, Ink ink, const QPalette& base) {
    const QColor c = colour(ink, base);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, c);
    palette.setColor(QPalette::Text, c);
    label.setPalette(palette);
}

void drawSymbol(QLabel& label, Ink ink, const QPalette& base) {
    label.setPixmap(symbol(label.property(symbolProperty).toString(),
                           label.property(symbolSizeProperty).toInt(), colour(ink, base),
                           label.devicePixelRatioF()));
}

// The palette the label's own colours are taken from: its surroundings', not its own.
QPalette surroundings(const QLabel& label) {
    return label.parentWidget() ? label.parentWidget()->palette() : QApplication::palette(&label);
}

} // namespace

void styleLabel(QLabel& label, TextStyle style, Ink ink) {
    // Names and texts from devices look like HTML when they want to: never read them so.
    label.setTextFormat(Qt::PlainText);
    label.setFont(font(style, label.font()));
    setInk(label, ink);
}

void setInk(QLabel& label, Ink ink) {
    label.setProperty(inkProperty, int(ink));
    paintLabel(label, ink, surroundings(label));
}

void setSymbol(QLabel& label, const QString& name, int size, Ink ink) {
    label.setProperty(inkProperty, int(ink));
    label.setProperty(symbolProperty, name);
    label.setProperty(symbolSizeProperty, size);
    drawSymbol(label, ink, surroundings(label));
}

void restyle(QWidget& root) {
    const QPalette base = root.palette();
    for (QLabel* label : root.findChildren<QLabel*>()) {
        const QVariant ink = label->property(inkProperty);
        if (!ink.isValid()) continue;
        if (label->property(symbolProperty).isValid())
            drawSymbol(*label, Ink(ink.toInt()), base);
        else
            paintLabel(*label, Ink(ink.toInt()), base);
    }
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    // Tool tips have no plain-text mode of their own: one that looks like HTML is shown as
    // HTML. Escaped, it shows exactly its characters.
    widget.setToolTip(text.isEmpty() ? QString()
                                     : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

} // namespace tessarin::TransferStyle
