#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextLayout;

namespace tessarin {

// An expanded long text (up to 512 KiB), selectable. A label lays out and draws all of its
// text at every paint; this view lays the text out a few milliseconds per turn of the event
// loop, first the part on screen, keeps only the lines' heights, and draws only what an
// exposed area shows. Long runs without spaces wrap anywhere, so nothing is added to the
// text and a selection is the message's own characters.
class LongTextView : public QWidget {
    Q_OBJECT
public:
    // How long one turn of laying out may take.
    static constexpr int layoutBudgetMs = 6;

    // `onAccent`: drawn in white on the accent colour (this computer's bubbles).
    LongTextView(QString text, bool onAccent, QWidget* parent = nullptr);
    ~LongTextView() override;

    // The height the text takes `width` wide: exact once laid out at that width, an
    // estimate for the part still waiting. Starts laying out at a new width.
    int heightAt(int width) const;
    // Whether every line has its place at the current width.
    bool isLaidOut() const { return size_t(nextBlock_) >= blocks_.size(); }

    bool hasSelectedText() const { return anchor_ != position_; }
    QString selectedText() const;
    void setSelection(qsizetype start, qsizetype length);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightAt(width); }
    QSize sizeHint() const override;

public Q_SLOTS:
    void copy();
    void selectAll();

Q_SIGNALS:
    // More of the text was laid out and its height is no longer an estimate.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A run of the text without a line break, short enough to lay out in one go.
    struct Block {
        qsizetype start = 0;
        qsizetype length = 0;
        qreal y = 0;
        qreal height = 0; // once laid out
    };
    void splitIntoBlocks();
    void restartLayout(int width) const;
    // Lays out blocks for up to `budgetMs`; true when all are done.
    bool layoutSome(int budgetMs) const;
    void scheduleLayout() const;
    qreal estimatedHeight(const Block& block) const;
    qreal totalHeight() const;
    // A block laid out for drawing or pointing, kept while it is in use.
    QTextLayout& layoutOf(qsizetype index) const;
    qsizetype blockAt(qreal y) const;
    qsizetype positionAt(QPointF point) const;
    void selectionChanged();
    void putSelectionOnPrimary();

    const QString text_;
    const bool onAccent_;
    // Heights and places are filled in as layout proceeds.
    mutable std::vector<Block> blocks_;
    mutable int width_ = -1;
    mutable qsizetype nextBlock_ = 0; // the first block not laid out at width_
    mutable qreal laidHeight_ = 0;    // of the blocks before nextBlock_
    mutable qreal averageCharWidth_ = 0;
    mutable qreal lineSpacing_ = 0;
    mutable bool layoutScheduled_ = false;
    mutable QHash<qsizetype, std::shared_ptr<QTextLayout>> layouts_;
    qsizetype anchor_ = 0;
    qsizetype position_ = 0;
    bool selecting_ = false;
};

} // namespace tessarin
