// The desktop themes for the window tests, one palette for every window. darkPalette() is
// KDE's Breeze Dark as Qt's own `kde` platform theme builds it from kdeglobals. Like that theme
// it leaves the placeholder colour alone, so text drawn in it shows the fault users see (grey
// on grey).
#pragma once

#include "ui/Tones.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <utility>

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

// GNOME's Adwaita-dark as Qt's `gtk3` platform theme builds it: a mid grey for the fields'
// borders that is the colour of the field (1.03:1), and a window lighter than its fields.
inline QPalette adwaitaDarkPalette() {
    QPalette p;
    const QColor window(50, 50, 50), base(36, 36, 36), text(240, 240, 240);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(43, 43, 43));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(75, 75, 75));
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(48, 140, 198));
    p.setColor(QPalette::Light, QColor(75, 75, 75));
    p.setColor(QPalette::Midlight, QColor(42, 42, 42));
    p.setColor(QPalette::Mid, QColor(38, 38, 38));
    p.setColor(QPalette::Dark, QColor(33, 33, 33));
    p.setColor(QPalette::Shadow, QColor(25, 25, 25));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(240, 240, 240, 128));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(130, 130, 130));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// The three themes the windows are checked under, by name: the light default (Fusion's
// own), Breeze Dark and Adwaita-dark.
inline QList<std::pair<const char*, QPalette>> themePalettes() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return {{"light", fusion->standardPalette()},
            {"breeze-dark", darkPalette()},
            {"adwaita-dark", adwaitaDarkPalette()}};
}

// The shown labels, buttons and list rows under `root` whose text is hard to read: below
// 4.5:1 against the window or the base colour (a button's against its own), or below 3:1
// for large text (18 points, or 14 bold). One line per fault, naming the text and its contrast.
inline QStringList contrastFaults(QWidget* root) {
    QStringList faults;
    const QPalette palette = QApplication::palette();
    auto check = [&](const QString& text, const QColor& colour, const QFont& font,
                     QList<QColor> grounds) {
        const bool large =
            font.pointSizeF() >= 18 || (font.pointSizeF() >= 14 && font.weight() >= QFont::Bold);
        double least = 21;
        for (const QColor& ground : grounds)
            least = std::min(least, Tones::contrast(colour, ground));
        if (least < (large ? 3.0 : 4.5))
            faults.append(QStringLiteral("%1 (%2:1)").arg(text.left(30)).arg(least, 0, 'f', 1));
    };
    const QList<QColor> grounds{palette.color(QPalette::Window), palette.color(QPalette::Base)};
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty()) continue;
        check(label->text(), label->palette().color(QPalette::Active, label->foregroundRole()),
              label->font(), grounds);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty() || !button->isEnabled() ||
            button->inherits("tessarin::ToggleSwitch"))
            continue;
        const QPalette& own = button->palette();
        check(button->text(), own.color(QPalette::Active, QPalette::ButtonText), button->font(),
              {own.color(QPalette::Active, QPalette::Button)});
    }
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisibleTo(root) || !view->model()) continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QVariant brush = index.data(Qt::ForegroundRole);
            check(index.data().toString(),
                  brush.isValid() ? brush.value<QBrush>().color()
                                  : view->palette().color(QPalette::Text),
                  view->font(), grounds);
        }
    }
    return faults;
}

} // namespace tessarin::test
