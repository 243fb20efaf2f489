// A dark desktop theme for the window tests, one palette for every window: KDE's Breeze Dark
// as Qt's own `kde` platform theme builds it from kdeglobals. Like that theme it leaves the
// placeholder colour alone, so text drawn in it shows the fault users see (grey on grey).
#pragma once

#include "ui/Tones.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace tessarin::test {

inline QPalette darkPalette() {
    QPalette p;
    const QColor window(0x20, 0x23, 0x26), base(0x14, 0x16, 0x18), text(0xfc, 0xfc, 0xfc);
    const QColor button(0x29, 0x2c, 0x30), inactiveText(0xa1, 0xa9, 0xb1);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x1d, 0x1f, 0x22));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, inactiveText.darker(140));
    return p;
}

// The shown labels and list rows under `root` whose text is hard to read: body text (the
// palette's own text colour) below 4.5:1 against the window or the base colour, anything
// else below 3:1. One line per fault, naming the text and its contrast.
inline QStringList contrastFaults(QWidget* root) {
    QStringList faults;
    const QPalette palette = QApplication::palette();
    auto check = [&](const QString& text, const QColor& colour) {
        const bool body = colour == palette.color(QPalette::WindowText) ||
                          colour == palette.color(QPalette::Text);
        const double least = std::min(Tones::contrast(colour, palette.color(QPalette::Window)),
                                      Tones::contrast(colour, palette.color(QPalette::Base)));
        if (least < (body ? 4.5 : 3.0))
            faults.append(QStringLiteral("%1 (%2:1, %3)")
                              .arg(text.left(30))
                              .arg(least, 0, 'f', 1)
                              .arg(body ? QStringLiteral("body") : QStringLiteral("secondary")));
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
        check(label->text(), label->palette().color(QPalette::Active, label->foregroundRole()));
    }
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model()) continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QVariant brush = index.data(Qt::ForegroundRole);
            check(index.data().toString(), brush.isValid() ? brush.value<QBrush>().color()
                                                           : view->palette().color(QPalette::Text));
        }
    }
    return faults;
}

} // namespace tessarin::test
