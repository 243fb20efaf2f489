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

class ImageThumbnail;
class SymbolButton;
class TransferController;

// One message of the conversation: this computer's on the right in the accent colour, a
// device's on the left, with a copy button that shows while the pointer is over the row.
// It places its parts itself and measures its text once per width: a conversation holds
// hundreds of bubbles, and the list asks each for its height at every layout.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype longTextCharacters = 600;
    static constexpr int collapsedLines = 12;
    static constexpr int minimumGap = 80;
    static constexpr int fileBubbleWidth = 320;
    static constexpr std::chrono::milliseconds copiedFeedback{1200};

    using Reveal = std::function<void(const QString& path)>;

    MessageBubble(TransferMessage message, TransferController& controller, Reveal reveal,
                  QWidget* parent = nullptr);

    const TransferMessage& message() const { return message_; }
    bool isFromMac() const { return message_.sender.isMac(); }
    // More than 600 user-perceived characters, or more than 12 non-empty lines.
    static bool isLongText(const QString& text);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool didCopy() const { return didCopy_; }
    bool isHovering() const { return hovering_; }
    // The content's menu: "复制", for files "在文件管理器中显示", then "从对话中移除".
    QMenu* createContextMenu(QWidget* parent);
    ImageThumbnail* thumbnail() const { return thumbnail_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildText(QWidget* parent);
    QWidget* buildFile(QWidget* parent);
    void copyWithFeedback();
    void updateCopyButton();
    // The content's size in a row `rowWidth` wide.
    QSize contentSize(int rowWidth) const;
    QSize headerSize() const;
    int textWidth(int rowWidth) const;
    // The text's height when it wraps at `width`, measured once per width.
    int textHeight(int width) const;
    // Puts the text as shown at `width` into the label (it differs only while collapsed).
    void showTextAt(int width) const;
    // Puts the parts in their places for the current size.
    void place();

    TransferMessage message_;
    TransferController& controller_;
    Reveal reveal_;
    QLabel* sender_ = nullptr;
    QLabel* time_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* expandButton_ = nullptr;
    ImageThumbnail* thumbnail_ = nullptr;
    SymbolButton* copyButton_ = nullptr;
    // The text's widest line unwrapped, and its height by the width it wraps at.
    int naturalTextWidth_ = 0;
    mutable QHash<int, int> textHeights_;
    mutable int shownTextWidth_ = -1;
    bool hovering_ = false;
    bool expanded_ = false;
    bool didCopy_ = false;
};

} // namespace tessarin
