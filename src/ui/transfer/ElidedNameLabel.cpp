/*
 * Lays a file name out on at most two lines of maxWidth_ with QTextLayout, eliding its middle
 * first when it is wider than one line. sizeHint and paintEvent both call lines() afresh, so size
 * and drawing follow the current font with no cached state. The tooltip always holds the full
 * name.
 */
#include "ui/transfer/ElidedNameLabel.h"

#include "ui/transfer/TransferStyle.h"

#include <QPainter>
#include <QTextLayout>

namespace tessarin {

ElidedNameLabel::ElidedNameLabel(QString name, int maxWidth, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), maxWidth_(maxWidth) {
    TransferStyle::setPlainToolTip(*this, name_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QStringList ElidedNameLabel::lines() const {
    const QFontMetrics metrics(font());
    // Two lines hold about twice a line's width, less what breaking between letters loses.
    QString text = name_;
    // Only a name wider than one line is pre-elided; with a 240-pixel width and a 7-pixel average
    // character the budget is 480 - 21 = 459.
    if (metrics.horizontalAdvance(text) > maxWidth_)
        text = metrics.elidedText(text, Qt::ElideMiddle,
                                  2 * maxWidth_ - metrics.averageCharWidth() * 3);
    QStringList result;
    QTextLayout layout(text, font());
    QTextOption option;
    // Breaking anywhere as a last resort keeps names without spaces inside the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth_);
        result.append(text.mid(line.textStart(), line.textLength()));
        // At the second line the loop stops; a name that fits on one line ends with a single
        // entry.
        if (result.size() == 2) {
            // Whatever did not fit goes into the second line's end.
            const QString rest = text.mid(line.textStart());
            result.last() = metrics.elidedText(rest, Qt::ElideMiddle, maxWidth_);
            break;
        }
    }
    layout.endLayout();
    return result;
}

QString ElidedNameLabel::shownText() const {
    return lines().join(QString());
}

QSize ElidedNameLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QStringList shown = lines();
    int width = 0;
    for (const QString& line : shown)
        width = qMax(width, metrics.horizontalAdvance(line));
    // One pixel of room beyond the widest line, never past maxWidth_; the height is at least one
    // line.
    return {qMin(width + 1, maxWidth_),
            metrics.lineSpacing() * int(qMax<qsizetype>(1, shown.size()))};
}

void ElidedNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    // The first baseline sits at the ascent so the text starts at the top edge; each further line
    // is one lineSpacing lower.
    int y = metrics.ascent();
    for (const QString& line : lines()) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

} // namespace tessarin
