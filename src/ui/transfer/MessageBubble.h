#pragma once

#include "transfer/TransferMessage.h"

#include <QHash>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;

namespace tessarin {

class BubbleLabel;
class ImageThumbnail;
class LongTextView;
class SymbolButton;
class TransferController;

// One message of the conversation: this computer's on the right in the accent colour, a
// device's on the left, with a copy button that shows while the pointer is over the row.
// It places its parts itself, draws its header and measures its text once per width: a
// conversation holds hundreds of bubbles, and the list asks each for its height at every layout.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype longTextCharacters = 600;
    static constexpr int collapsedLines = 12;
    // The most of a long text a collapsed bubble prepares for showing.
    static constexpr qsizetype collapsedPrefix = 16384;
    static constexpr int minimumGap = 80;
    static constexpr int fileBubbleWidth = 320;
    static constexpr std::chrono::milliseconds copiedFeedback{1200};

    using Reveal = std::function<void(const QString& path)>;

    MessageBubble(TransferMessage message, TransferController& controller, Reveal reveal,
                  QWidget* parent = nullptr);

    const TransferMessage& message() const { return message_; }
    bool isFromMac() const { return message_.sender.isMac(); }
    // The header's sender: "这台电脑" or the device's name.
    const QString& senderName() const { return senderName_; }
    // More than 600 user-perceived characters, or more than 12 non-empty lines.
    static bool isLongText(const QString& text);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // Part of the text is selected, in the collapsed label or the expanded view.
    bool hasSelectedText() const;
    // Puts the selected characters on the clipboard.
    void copySelection();
    // The expanded text's view; none while collapsed.
    LongTextView* longText() const { return longText_; }
    bool didCopy() const { return didCopy_; }
    bool isHovering() const { return hovering_; }
    // The list scrolled under a pointer that did not move: no enter or leave event tells.
    void setHovering(bool hovering);
    // The content's menu: "复制", for files "在文件管理器中显示", then "从对话中移除".
    QMenu* createContextMenu(QWidget* parent);
    ImageThumbnail* thumbnail() const { return thumbnail_; }
    // Made when the pointer first comes over the bubble: most bubbles are never hovered.
    SymbolButton* copyButton() const { return copyButton_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* buildText(QWidget* parent);
    QWidget* buildFile(QWidget* parent);
    void copyWithFeedback();
    void updateCopyButton();
    // The content's size in a row `rowWidth` wide.
    QSize contentSize(int rowWidth) const;
    // The header's fonts and size, from the bubble's font.
    void measureHeader();
    // The widest the text may be in a row `rowWidth` wide.
    int textRoom(int rowWidth) const;
    // The text's size in a row `rowWidth` wide, measured once per width.
    QSize textSize(int rowWidth) const;
    // The text as shown when it may be `room` wide: collapsed, only its first lines.
    QString shownText(int room) const;
    // Puts the text as shown at `room` into the label (it differs only while collapsed).
    void showTextAt(int room) const;
    // Puts the parts in their places for the current size.
    void place();

    TransferMessage message_;
    TransferController& controller_;
    Reveal reveal_;
    // The header is drawn, not made of labels: two widgets fewer per bubble.
    QString senderName_;
    QString time_;
    QFont senderFont_;
    QFont timeFont_;
    int senderWidth_ = 0;
    QSize headerSize_;
    QRect senderRect_;
    QRect timeRect_;
    QWidget* content_ = nullptr;
    BubbleLabel* text_ = nullptr;
    LongTextView* longText_ = nullptr;
    QPushButton* expandButton_ = nullptr;
    ImageThumbnail* thumbnail_ = nullptr;
    SymbolButton* copyButton_ = nullptr;
    // The text with its break chances, and its size by the room it was given.
    QString breakableText_;
    mutable QHash<int, QSize> textSizes_;
    mutable int shownTextRoom_ = -1;
    QPoint copyButtonPosition_;
    bool hovering_ = false;
    bool expanded_ = false;
    bool didCopy_ = false;
};

} // namespace tessarin
