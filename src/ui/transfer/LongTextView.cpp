/*
 * Shows a possibly very long read-only text and lets the mouse select in it. At construction the
 * text is split into blocks: one per line, with over-long lines cut into pieces. restartLayout
 * measures blocks from the top within a time budget, and scheduleLayout carries on over later
 * event-loop turns, emitting heightChanged each turn; blocks not yet measured count at an
 * estimated height. Drawing and hit-testing use a bounded cache of full layouts per block, built
 * on demand. The selection is the anchor_ and position_ offsets into text_, copied to the
 * clipboard or the primary selection.
 */
#include "ui/transfer/LongTextView.h"

#include "ui/transfer/TransferStyle.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

namespace tessarin {

namespace {

// A line longer than this is laid out in pieces, each ending where a space allows (a piece
// ends a line a little early there, as a wrap would).
constexpr qsizetype blockCharacters = 2048;
// How far back from a cut a space is looked for; with none that near, the piece is cut at the
// limit.
constexpr qsizetype spaceSearch = 256;
// Laid-out blocks kept for drawing and pointing: about two screens of them.
constexpr qsizetype keptLayouts = 96;

// The same option for measuring and for drawing, so measured heights match what is drawn.
QTextOption wrapOption() {
    QTextOption option;
    // Links and hashes have no spaces: they wrap anywhere rather than run out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

LongTextView::LongTextView(QString text, bool onAccent, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), onAccent_(onAccent) {
    setObjectName(QStringLiteral("longText"));
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    splitIntoBlocks();
}

LongTextView::~LongTextView() = default;

void LongTextView::splitIntoBlocks() {
    const qsizetype size = text_.size();
    qsizetype start = 0;
    // The <= lets a text that ends in "\n", or an empty text, get a final empty block: "ab\n"
    // gives {0, 2} and then {3, 0}.
    while (start <= size) {
        qsizetype lineEnd = text_.indexOf(u'\n', start);
        if (lineEnd < 0) lineEnd = size;
        qsizetype at = start;
        // The do-while gives even an empty line one block.
        do {
            qsizetype end = lineEnd;
            // A 5000-character line with no spaces is cut at 2048 and again at 4096, giving pieces
            // of 2048, 2048 and 904.
            if (end - at > blockCharacters) {
                end = at + blockCharacters;
                qsizetype space = end;
                // Scans back at most spaceSearch characters for one that follows a space; the
                // piece then ends just after that space.
                while (space > end - spaceSearch && !text_[space - 1].isSpace())
                    --space;
                if (space > end - spaceSearch) {
                    end = space;
                } else {
                    // No space near: not inside a surrogate pair, nor before a combining mark.
                    while (end > at + 1 && (text_[end].isLowSurrogate() || text_[end].isMark()))
                        --end;
                }
            }
            // "\r\n" ends the line at the "\r".
            qsizetype length = end - at;
            // The "\r" is dropped only at the real line end, never at a cut inside a line.
            if (end == lineEnd && length > 0 && text_[end - 1] == u'\r') --length;
            blocks_.push_back(Block{at, length});
            at = end;
        } while (at < lineEnd);
        // Skips the newline itself.
        start = lineEnd + 1;
    }
}

qreal LongTextView::estimatedHeight(const Block& block) const {
    // Characters × average width ÷ width, rounded up, at least one line: 1000 characters at 7
    // pixels in 350 pixels give 20 lines; qMax guards against a width of zero or unset.
    const qreal lines = qMax<qreal>(1, qCeil(block.length * averageCharWidth_ / qMax(1, width_)));
    return lines * lineSpacing_;
}

// Exact heights for measured blocks plus estimates for the rest, so the total changes as measuring
// goes on.
qreal LongTextView::totalHeight() const {
    qreal height = laidHeight_;
    for (size_t i = size_t(nextBlock_); i < blocks_.size(); ++i)
        height += estimatedHeight(blocks_[i]);
    return height;
}

// Const because heightAt and sizeHint reach it; a new width changes every wrap, so all
// measurements and the cache are dropped.
void LongTextView::restartLayout(int width) const {
    width_ = width;
    nextBlock_ = 0;
    laidHeight_ = 0;
    layouts_.clear();
    const QFontMetricsF metrics(font());
    averageCharWidth_ = metrics.averageCharWidth();
    lineSpacing_ = metrics.lineSpacing();
    // What fills the first screen at once; the rest follows turn by turn.
    layoutSome(layoutBudgetMs * 2);
    // A timer already pending is kept and goes on at the new width, since restartLayout resets
    // nextBlock_.
    scheduleLayout();
}

// Measures blocks in order from nextBlock_, giving each its y as the running total; the time is
// checked after each block, so every call measures at least one. Returns whether all blocks are
// measured.
bool LongTextView::layoutSome(int budgetMs) const {
    QElapsedTimer clock;
    clock.start();
    const QFont shownFont = font();
    const QTextOption option = wrapOption();
    while (size_t(nextBlock_) < blocks_.size()) {
        Block& block = blocks_[size_t(nextBlock_)];
        QTextLayout layout(text_.mid(block.start, block.length), shownFont);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width_);
            height += line.height();
        }
        layout.endLayout();
        block.y = laidHeight_;
        // An empty block still takes one line, as its estimate does.
        block.height = qMax(height, lineSpacing_);
        laidHeight_ += block.height;
        ++nextBlock_;
        if (clock.elapsed() >= budgetMs) break;
    }
    return isLaidOut();
}

void LongTextView::scheduleLayout() const {
    // At most one pending turn at a time; each turn schedules the next until every block is
    // measured.
    if (layoutScheduled_ || isLaidOut()) return;
    layoutScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        layoutScheduled_ = false;
        // The width may still be unset, or the layout may already have finished through another
        // call.
        if (width_ < 0 || isLaidOut()) return;
        layoutSome(layoutBudgetMs);
        scheduleLayout();
        // The method is const for its const callers, but the widget it works on is a live,
        // non-const object.
        auto* self = const_cast<LongTextView*>(this);
        self->updateGeometry();
        self->update();
        Q_EMIT self->heightChanged();
    });
}

int LongTextView::heightAt(int width) const {
    // Any new width restarts the layout; the height is rounded up.
    if (width != width_) restartLayout(width);
    return qCeil(totalHeight());
}

QSize LongTextView::sizeHint() const {
    // Before a width is known, 300 is used, and asking for it starts the layout at that width.
    return {width_ > 0 ? width_ : 300, heightAt(width_ > 0 ? width_ : 300)};
}

// When 96 layouts are cached the whole cache is dropped, so a returned reference stays usable only
// until a later call clears it.
QTextLayout& LongTextView::layoutOf(qsizetype index) const {
    if (auto known = layouts_.constFind(index); known != layouts_.cend()) return **known;
    if (layouts_.size() >= keptLayouts) layouts_.clear();
    const Block& block = blocks_[size_t(index)];
    auto layout = std::make_shared<QTextLayout>(text_.mid(block.start, block.length), font());
    layout->setTextOption(wrapOption());
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width_);
        // Lines are placed from the block's top, matching the heights layoutSome measured.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    layouts_.insert(index, layout);
    return *layout;
}

// Binary search over the measured blocks only; the middle is rounded up so that low = middle
// always advances. Returns -1 when nothing is measured, and the last measured block for any y
// below them.
qsizetype LongTextView::blockAt(qreal y) const {
    // Among the laid-out blocks, the last one starting at or above y.
    qsizetype low = 0;
    qsizetype high = nextBlock_ - 1;
    if (high < 0) return -1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (blocks_[size_t(middle)].y <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

qsizetype LongTextView::positionAt(QPointF point) const {
    if (nextBlock_ == 0) return 0;
    // A point below the measured blocks maps to the end of the last measured one.
    if (point.y() >= laidHeight_) {
        const Block& last = blocks_[size_t(nextBlock_ - 1)];
        return last.start + last.length;
    }
    const qsizetype index = blockAt(qMax<qreal>(0, point.y()));
    const Block& block = blocks_[size_t(index)];
    QTextLayout& layout = layoutOf(index);
    const qreal y = point.y() - block.y;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The last line also takes points below it, within a block's one-line minimum height.
        if (y < line.y() + line.height() || i == layout.lineCount() - 1)
            return block.start + line.xToCursor(point.x());
    }
    return block.start;
}

void LongTextView::paintEvent(QPaintEvent* event) {
    if (width_ != width()) restartLayout(width());
    QPainter painter(this);
    const QRect clip = event->rect();
    const QPalette pal = palette();
    painter.setPen(onAccent_ ? QColor(Qt::white) : TransferStyle::primary(pal));
    QTextLayout::FormatRange selection;
    selection.format.setBackground(onAccent_ ? QColor(255, 255, 255, 90)
                                             : pal.color(QPalette::Highlight));
    selection.format.setForeground(onAccent_ ? QColor(Qt::white)
                                             : pal.color(QPalette::HighlightedText));
    // The anchor may lie after the position when dragging upwards, so both are ordered first.
    const qsizetype from = qMin(anchor_, position_);
    const qsizetype to = qMax(anchor_, position_);
    const qsizetype first = blockAt(clip.top());
    if (first < 0) return;
    // Starts at the block holding the clip's top and stops at the first block below it; blocks not
    // yet measured are not drawn.
    for (qsizetype i = first; i < nextBlock_; ++i) {
        const Block& block = blocks_[size_t(i)];
        if (block.y > clip.bottom()) break;
        QList<QTextLayout::FormatRange> selections;
        const qsizetype start = qMax(from, block.start);
        const qsizetype end = qMin(to, block.start + block.length);
        // The selection is cut to this block and given in offsets within it.
        if (end > start) {
            selection.start = int(start - block.start);
            selection.length = int(end - start);
            selections.append(selection);
        }
        layoutOf(i).draw(&painter, QPointF(0, block.y), selections, clip);
    }
}

void LongTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != width_) {
        restartLayout(width());
        updateGeometry();
    }
}

void LongTextView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes every measurement; with no width known yet, there is nothing to redo.
    if (event->type() == QEvent::FontChange && width_ > 0) {
        restartLayout(width_);
        updateGeometry();
    }
}

QString LongTextView::selectedText() const {
    const qsizetype from = qMin(anchor_, position_);
    return text_.mid(from, qMax(anchor_, position_) - from);
}

void LongTextView::setSelection(qsizetype start, qsizetype length) {
    // Both ends are clamped to the text; a negative length leaves the anchor after the position.
    anchor_ = qBound<qsizetype>(0, start, text_.size());
    position_ = qBound<qsizetype>(0, start + length, text_.size());
    selectionChanged();
}

void LongTextView::copy() {
    if (hasSelectedText()) QGuiApplication::clipboard()->setText(selectedText());
}

void LongTextView::selectAll() {
    setSelection(0, text_.size());
    putSelectionOnPrimary();
}

void LongTextView::selectionChanged() {
    update();
}

void LongTextView::putSelectionOnPrimary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only on platforms with a primary selection, and only when something is selected.
    if (clipboard->supportsSelection() && hasSelectedText())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LongTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position());
    // With Shift the old anchor stays, extending the selection to the click.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    position_ = at;
    selecting_ = true;
    selectionChanged();
}

void LongTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    position_ = positionAt(event->position());
    selectionChanged();
}

void LongTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    position_ = positionAt(event->position());
    selectionChanged();
    // The primary selection is set once on release, not on every move.
    putSelectionOnPrimary();
}

void LongTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The word under the pointer, within its block.
    const qsizetype at = positionAt(event->position());
    const qsizetype index = blockAt(qMax<qreal>(0, event->position().y()));
    if (index < 0) return;
    const Block& block = blocks_[size_t(index)];
    const QString piece = text_.mid(block.start, block.length);
    // Word boundaries are found within this block only, so a word cut between two blocks is
    // selected only up to the cut.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, piece);
    words.setPosition(int(qBound<qsizetype>(0, at - block.start, piece.size())));
    qsizetype start = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    words.setPosition(int(qBound<qsizetype>(0, at - block.start, piece.size())));
    qsizetype end = words.toNextBoundary();
    // Either search gives -1 when no boundary is found; the block's start and end stand in for it.
    if (start < 0) start = 0;
    if (end < 0) end = piece.size();
    anchor_ = block.start + start;
    position_ = block.start + end;
    selecting_ = false;
    selectionChanged();
    putSelectionOnPrimary();
}

void LongTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    // Only Copy and Select All are accepted; other keys go to QWidget.
    event->accept();
}

} // namespace tessarin
