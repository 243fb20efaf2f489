#include "menu/MenuThumbnailStyle.h"

#include "menu/MenuWidget.h"

#include <QStyleOptionMenuItem>

#include <algorithm>

namespace tessarin {

namespace {

// Space above and below a thumbnail in its row.
constexpr int thumbnailRowPadding = 3;

// The thumbnail an option of a menu row shows, or an invalid size.
QSize thumbnailOf(const QStyleOption* option, const QWidget* widget) {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const MenuWidget*>(widget);
    return item && menu ? menu->thumbnailSize(item->icon) : QSize();
}

} // namespace

MenuThumbnailStyle::MenuThumbnailStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

int MenuThumbnailStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                    const QWidget* widget) const {
    // The style draws a row's icon at most this size in either direction.
    if (metric == PM_SmallIconSize) {
        if (const QSize size = thumbnailOf(option, widget); size.isValid())
            return std::max(size.width(), size.height());
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize MenuThumbnailStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                           const QSize& contents, const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_MenuItem) {
        if (const QSize thumbnail = thumbnailOf(option, widget); thumbnail.isValid())
            size.setHeight(std::max(size.height(), thumbnail.height() + 2 * thumbnailRowPadding));
    }
    return size;
}

} // namespace tessarin
