// What a person looking at a screenshot would call broken, checked without the person: texts
// cut off by their widget, and a window not painted in its theme's colours.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

namespace tessarin::test {

// The visible labels and buttons below `root` whose text does not fit the widget showing it,
// each as "objectName: text".
inline QStringList clippedTexts(const QWidget& root) {
    QStringList clipped;
    const auto report = [&](const QWidget& widget, const QString& text) {
        clipped.append(widget.objectName() + QStringLiteral(": ") + text);
    };
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                report(*label, label->text());
        } else if (label->sizeHint().width() > label->width() ||
                   label->sizeHint().height() > label->height()) {
            report(*label, label->text());
        }
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
        // Buttons that paint themselves may carry a text for screen readers only.
        if (!qobject_cast<const QPushButton*>(button) && !qobject_cast<const QCheckBox*>(button) &&
            !qobject_cast<const QRadioButton*>(button))
            continue;
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        if (textWidth > button->width()) report(*button, button->text());
    }
    return clipped;
}

// The colour covering most of the image.
inline QColor mostCommonColor(const QImage& image) {
    QHash<QRgb, int> counts;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Whether the picture's background is one of the palette's background roles: a window that
// paints its own light colour in a dark theme fails this.
inline bool paintedInPalette(const QImage& image, const QPalette& palette) {
    const QColor background = mostCommonColor(image);
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        if (background.rgb() == palette.color(QPalette::Active, role).rgb()) return true;
    return false;
}

} // namespace tessarin::test
