#pragma once

#include "ui/transfer/MessageBubble.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QScrollArea;

namespace tessarin {

class ComposerField;
class ContentUnavailableView;
class DropHighlight;
class IncomingFiles;
class SendButton;
class SymbolButton;
class TransferController;

// The conversation: the messages of the running session as bubbles, newest at the bottom, and
// the composer that sends typed text, chosen or dropped files and the clipboard to every
// device. Holds nothing of its own beyond what is on screen; the controller has the rest.
class TransferChat : public QWidget {
    Q_OBJECT
public:
    static constexpr int composerHeight = 34;

    TransferChat(TransferController& controller, MessageBubble::Reveal reveal,
                 QWidget* parent = nullptr);

    bool isDropTargeted() const { return dropTargeted_; }
    QList<MessageBubble*> bubbles() const;
    QScrollArea* list() const { return scroll_; }
    ComposerField* field() const { return field_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildComposer();
    void syncMessages();
    void scheduleSync();
    void syncState();
    void syncDraft();
    void setDropTargeted(bool targeted);
    void scrollToNewest(bool animated);
    void followPointer();
    void syncIncoming();
    bool isRunning() const;

    TransferController& controller_;
    MessageBubble::Reveal reveal_;
    QScrollArea* scroll_;
    QWidget* column_;
    ContentUnavailableView* empty_;
    IncomingFiles* incoming_;
    qsizetype incomingCount_ = 0;
    DropHighlight* dropHighlight_;
    QWidget* composer_;
    ComposerField* field_;
    SendButton* send_;
    QHash<QUuid, MessageBubble*> bubbles_;
    QUuid lastID_;
    bool shownOnce_ = false;
    bool syncScheduled_ = false;
    bool batches_ = false;
    bool dropTargeted_ = false;
};

} // namespace tessarin
