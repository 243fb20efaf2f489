#pragma once

#include <QProxyStyle>

namespace tessarin {

// The application's style for menus, except that a row showing an image's thumbnail draws it
// at the thumbnail's own size (up to 64×40) and is tall enough for it; rows with symbols keep
// the style's small icons and height, and a check mark its usual size in the wide column.
// Which icons are thumbnails the menu (a MenuWidget) says.
class MenuThumbnailStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over a new instance of the named style (the menus' own style wraps this one).
    explicit MenuThumbnailStyle(const QString& baseStyle);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace tessarin
