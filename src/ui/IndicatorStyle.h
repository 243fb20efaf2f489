#pragma once

#include <QColor>
#include <QProxyStyle>

class QCheckBox;

namespace tessarin {

// The application's style, except that a check box's box is outlined so it can be seen: Fusion
// draws it in a shade of the window colour, which under a dark theme is the colour of the
// field behind it.
class IndicatorStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gives the check box this style (one instance shared, living as long as the application).
    static void apply(QCheckBox* box);
    // The box's outline in this palette, at least 3:1 against the base colour it encloses.
    static QColor outline(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    IndicatorStyle();
};

} // namespace tessarin
