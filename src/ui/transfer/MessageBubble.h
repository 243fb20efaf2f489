#pragma once

#include "transfer/TransferMessage.h"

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

    // The width of the list row this bubble lives in.
    void setAvailableWidth(int width);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool didCopy() const { return didCopy_; }
    bool isHovering() const { return hovering_; }
    // The content's menu: "复制", for files "在文件管理器中显示", then "从对话中移除".
    QMenu* createContextMenu(QWidget* parent);
    ImageThumbnail* thumbnail() const { return thumbnail_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildText(QWidget* parent);
    QWidget* buildFile(QWidget* parent);
    void copyWithFeedback();
    void updateCopyButton();
    void applyTextWidth();

    TransferMessage message_;
    TransferController& controller_;
    Reveal reveal_;
    QWidget* content_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* expandButton_ = nullptr;
    ImageThumbnail* thumbnail_ = nullptr;
    SymbolButton* copyButton_ = nullptr;
    int availableWidth_ = 0;
    bool hovering_ = false;
    bool expanded_ = false;
    bool didCopy_ = false;
};

} // namespace tessarin
