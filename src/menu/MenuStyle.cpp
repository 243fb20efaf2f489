#include "menu/MenuStyle.h"

#include "menu/MenuThumbnailStyle.h"
#include "menu/MenuWidget.h"
#include "ui/Tones.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QTextLayout>

namespace tessarin {

namespace {

const MenuItem* itemOf(const QStyleOption* option, const QWidget* widget) {
    const auto* menu = qobject_cast<const MenuWidget*>(widget);
    if (!menu) return nullptr;
    const MenuItem* item = menu->itemAt(option->rect.center());
    if (!item || (!item->isSearchField && item->emphasis.empty() && item->detail.isEmpty()))
        return nullptr;
    return item;
}

// One line of text, parts of it bold, laid out in `font`.
struct TextLine {
    QTextLayout layout;
    QTextLine line;

    TextLine(const QString& text, const QFont& font, const std::vector<TextSpan>& bold)
        : layout(text, font) {
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat strong;
        strong.setFontWeight(QFont::Bold);
        for (const TextSpan& span : bold)
            formats.append({span.start, span.length, strong});
        layout.setFormats(formats);
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
    // Drawn with its left edge at x, centred in the height of `row`.
    void draw(QPainter* painter, qreal x, const QRect& row) {
        layout.draw(painter, QPointF(x, row.y() + (row.height() - line.height()) / 2));
    }
    void drawAt(QPainter* painter, qreal x, qreal y) { layout.draw(painter, QPointF(x, y)); }
    qreal height() const { return line.height(); }
    qreal width() const { return line.naturalTextWidth(); }
};

// The quieter type of a row's second line.
QFont detailFont(const QFont& font) {
    QFont smaller = font;
    if (font.pointSizeF() > 0)
        smaller.setPointSizeF(font.pointSizeF() * 0.85);
    else
        smaller.setPixelSize(std::max(8, font.pixelSize() * 85 / 100));
    return smaller;
}

} // namespace

// Thumbnails are sized by the style the platform's style calls back (its proxy), so that one
// sits right above it and this one above both.
MenuStyle::MenuStyle() : QProxyStyle(new MenuThumbnailStyle(QApplication::style()->name())) {}

MenuStyle* MenuStyle::shared() {
    static QPointer<MenuStyle> style;
    if (!style) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    return style;
}

MenuStyle::TextEdges MenuStyle::edges(const QStyleOptionMenuItem& option,
                                      const QWidget* widget) const {
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(option.maxIconWidth)
                            .arg(int(option.checkType))
                            .arg(option.rect.height())
                            .arg(option.font.key());
    if (auto known = edges_.constFind(key); known != edges_.constEnd()) return known.value();

    // The style draws a probe row, its texts alone opaque; their ink shows where they go.
    const QChar mark(u'H');
    QStyleOptionMenuItem probe = option;
    probe.rect = QRect(0, 0, std::max(option.rect.width(), 240), option.rect.height());
    probe.text = QString(mark) + QLatin1Char('\t') + mark;
    probe.icon = QIcon();
    probe.checked = false;
    probe.menuItemType = QStyleOptionMenuItem::Normal;
    probe.state = State_Enabled;
    QPalette palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            palette.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                             Qt::transparent);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText,
                                         QPalette::HighlightedText})
            palette.setColor(QPalette::ColorGroup(group), role, Qt::black);
    }
    probe.palette = palette;
    QImage image(probe.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(option.font);
        QProxyStyle::drawControl(CE_MenuItem, &probe, &painter, widget);
    }
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    TextEdges found;
    const QFontMetrics metrics(option.font);
    if (last < 0) { // a style that drew nothing: the usual margins
        found = {option.maxIconWidth + 8, 16};
    } else {
        found.titleLeft = first - metrics.leftBearing(mark);
        found.keysRight = image.width() - (last + 1 + metrics.rightBearing(mark));
    }
    edges_.insert(key, found);
    return found;
}

void MenuStyle::drawTitle(const MenuItem& item, const QStyleOptionMenuItem& option,
                          QPainter* painter, const QWidget* widget) const {
    // The row without its title (keys, icon, highlight), then the title with its matches.
    QStyleOptionMenuItem rest = option;
    const qsizetype tab = rest.text.indexOf(QLatin1Char('\t'));
    rest.text = tab < 0 ? QString() : rest.text.mid(tab);
    QProxyStyle::drawControl(CE_MenuItem, &rest, painter, widget);

    QString title = item.title;
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    TextLine text(title, option.font, item.emphasis);
    const bool enabled = option.state & State_Enabled;
    const bool selected = option.state & State_Selected;
    const QColor pen = option.palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                            selected ? QPalette::HighlightedText : QPalette::Text);
    const qreal left = option.rect.x() + edges(option, widget).titleLeft;
    painter->save();
    painter->setPen(pen);
    if (item.detail.isEmpty()) {
        text.draw(painter, left, option.rect);
    } else {
        // Title and detail as one block, centred in the row beside the thumbnail.
        TextLine detail(item.detail, detailFont(option.font), item.detailEmphasis);
        const qreal top =
            option.rect.y() + (option.rect.height() - text.height() - detail.height()) / 2;
        text.drawAt(painter, left, top);
        painter->setPen(Tones::secondary(
            pen, option.palette.color(selected ? QPalette::Highlight : QPalette::Base)));
        detail.drawAt(painter, left, top + text.height());
    }
    painter->restore();
}

void MenuStyle::drawSearchField(const MenuItem& item, const QStyleOptionMenuItem& option,
                                QPainter* painter, const QWidget* widget) const {
    QStyleOptionMenuItem rest = option;
    rest.text.clear();
    rest.state &= ~State_Selected;
    QProxyStyle::drawControl(CE_MenuItem, &rest, painter, widget);

    const TextEdges at = edges(option, widget);
    const QColor text = option.palette.color(QPalette::Active, QPalette::Text);
    TextLine query(item.title, option.font, {});
    painter->save();
    painter->setPen(text);
    const qreal left = option.rect.x() + at.titleLeft;
    query.draw(painter, left, option.rect);
    // A caret after the query, as in a text field.
    const qreal caret = std::round(left + query.width()) + 1.5;
    const QFontMetricsF metrics(option.font);
    const qreal middle = option.rect.y() + option.rect.height() / 2.0;
    painter->drawLine(QPointF(caret, middle - metrics.ascent() / 2 - 1),
                      QPointF(caret, middle + metrics.ascent() / 2 + 1));
    // The hint in a secondary colour mixed from the row's own (never a placeholder role,
    // which some themes leave unreadable).
    painter->setPen(Tones::secondary(text, option.palette.color(QPalette::Active, QPalette::Base)));
    TextLine hint(item.hint, option.font, {});
    hint.draw(painter, option.rect.right() + 1 - at.keysRight - hint.width(), option.rect);
    painter->restore();
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const auto* row =
        element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
    const MenuItem* item = row ? itemOf(option, widget) : nullptr;
    if (!item) return QProxyStyle::drawControl(element, option, painter, widget);
    if (item->isSearchField)
        drawSearchField(*item, *row, painter, widget);
    else
        drawTitle(*item, *row, painter, widget);
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    QSize fitted = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* menu = qobject_cast<const MenuWidget*>(widget);
    const auto* row = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !menu || !row || !menu->isSearching()) return fitted;
    const MenuItem* item = menu->itemShownAs(row->text);
    if (!item || (item->emphasis.empty() && item->detail.isEmpty())) return fitted;
    // Room for the bold matches, which are wider than the text the row was measured in; only
    // they are measured again, every keystroke measures all the rows.
    QString title = item->title;
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QFont bold = row->font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold), plainMetrics(row->font);
    int extra = 0;
    for (const TextSpan& span : item->emphasis) {
        const QString part = title.mid(span.start, span.length);
        extra += boldMetrics.horizontalAdvance(part) - plainMetrics.horizontalAdvance(part) + 1;
    }
    if (!item->detail.isEmpty()) {
        // The second line may be the longer one.
        QFont detailBold = detailFont(row->font);
        detailBold.setBold(true);
        const int titleWidth = plainMetrics.horizontalAdvance(title) + extra;
        const QFontMetrics detailMetrics(detailBold);
        extra += std::max(0, detailMetrics.horizontalAdvance(item->detail) - titleWidth);
        // Both lines, with some room above and below; a tall thumbnail's row has it already.
        fitted.setHeight(
            std::max(fitted.height(), plainMetrics.height() + detailMetrics.height() + 8));
    }
    fitted.rwidth() += std::max(0, extra);
    return fitted;
}

} // namespace tessarin
