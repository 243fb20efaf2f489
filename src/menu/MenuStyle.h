#pragma once

#include <QHash>
#include <QProxyStyle>

class QStyleOptionMenuItem;

namespace tessarin {

struct MenuItem;

// The style of the menus: the platform's own, except that a row drawing a search match shows
// the matched characters in bold (an image found by its words shows them on a second line),
// and the search line shows the query with a caret and a dimmed hint. Rows are drawn by the
// platform's style without their title, which is then drawn where that style puts titles (found
// once per layout by letting it draw a probe).
class MenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance the menus share; it lives as long as the application.
    static MenuStyle* shared();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    MenuStyle();
    // Where the style puts a row's title (its left edge) and its key text (their right
    // edge), as offsets from the row's left and right sides.
    struct TextEdges {
        int titleLeft = 0;
        int keysRight = 0;
    };
    TextEdges edges(const QStyleOptionMenuItem& option, const QWidget* widget) const;
    void drawTitle(const MenuItem& item, const QStyleOptionMenuItem& option, QPainter* painter,
                   const QWidget* widget) const;
    void drawSearchField(const MenuItem& item, const QStyleOptionMenuItem& option,
                         QPainter* painter, const QWidget* widget) const;

    mutable QHash<QString, TextEdges> edges_;
};

} // namespace tessarin
