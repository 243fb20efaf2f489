#include "menu/MenuThumbnailStyle.h"

#include "menu/MenuWidget.h"

#include <QPainter>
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

void MenuThumbnailStyle::drawControl(ControlElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* row =
        element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
    // The icon column as wide as it is without thumbnails: a small icon and its margins.
    const int usualColumn = QProxyStyle::pixelMetric(PM_SmallIconSize, nullptr, widget) + 4;
    if (!row || !row->checked || row->checkType != QStyleOptionMenuItem::NonExclusive ||
        row->maxIconWidth <= usualColumn)
        return QProxyStyle::drawControl(element, option, painter, widget);
    // Styles draw the check mark as wide as the icon column, which the thumbnails widen: the
    // row without it, then the mark as it is drawn in a column of the usual width.
    QStyleOptionMenuItem unchecked = *row;
    unchecked.checked = false;
    QProxyStyle::drawControl(element, &unchecked, painter, widget);
    QStyleOptionMenuItem mark = *row;
    mark.maxIconWidth = usualColumn;
    mark.text.clear();
    mark.icon = QIcon();
    painter->save();
    painter->setClipRect(
        QRect(row->rect.left(), row->rect.top(), usualColumn + 8, row->rect.height()));
    QProxyStyle::drawControl(element, &mark, painter, widget);
    painter->restore();
}

} // namespace tessarin
