/*
 * Builds the conversation widget: a scroll area of message bubbles with an empty-state view
 * stacked over it, a composer row below, and a drop highlight on top. The controller holds the
 * data; its signals drive syncMessages, syncIncoming, syncState and syncDraft, which reconcile the
 * widgets against its lists. Bubbles are kept in a hash by message id and moved in place, and new
 * ones are built within a per-turn time budget, resuming on later event-loop turns. Scrolling to
 * the newest item waits a turn so the layout has settled.
 */
#include "ui/transfer/TransferChat.h"

#include "transfer/TransferController.h"
#include "ui/transfer/ComposerField.h"
#include "ui/transfer/ContentUnavailableView.h"
#include "ui/transfer/Divider.h"
#include "ui/transfer/DropHighlight.h"
#include "ui/transfer/IncomingFiles.h"
#include "ui/transfer/RoundedFrame.h"
#include "ui/transfer/SendButton.h"
#include "ui/transfer/SymbolButton.h"
#include "ui/transfer/TransferStyle.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace tessarin {

using TransferStyle::Ink;
using TransferStyle::TextStyle;

namespace {
// Duration of the animated scroll to the bottom, in milliseconds.
constexpr int scrollAnimationMs = 200;
// The time one turn of the event loop spends building bubbles.
constexpr qint64 buildBudgetMs = 8;

// The column of bubbles. The list lays it out by its height for the list's width; its
// preferred size is only a hint for the window, and working that out by height for width
// would lay every text out once more, at a width nobody sees.
class MessageColumn : public QWidget {
public:
    using QWidget::QWidget;
    // Uses the layout's own hint directly instead of the height-for-width pass described above.
    QSize sizeHint() const override { return layout()->sizeHint(); }
};

} // namespace

TransferChat::TransferChat(TransferController& controller, MessageBubble::Reveal reveal,
                           QWidget* parent)
    : QWidget(parent), controller_(controller), reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("chat"));
    setAcceptDrops(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The list and, over it while there is nothing to list, the empty state.
    auto* listArea = new QWidget(this);
    // Both children go into cell 0,0, so they stack; the empty state is added last and paints over
    // the list while visible.
    auto* stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(listArea);
    scroll_->setObjectName(QStringLiteral("messageList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Resizable, the column tracks the viewport width; with the horizontal bar off, bubbles have
    // to fit that width.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new MessageColumn(scroll_);
    column_->setAutoFillBackground(false);
    auto* messages = new QVBoxLayout(column_);
    messages->setContentsMargins(16, 16, 16, 16);
    messages->setSpacing(12);
    // After the insert below, the order is bubbles, then incoming files, then this stretch. Short
    // lists stay at the top and spare height collects at the bottom.
    messages->addStretch(1);
    // Files on their way in come after the messages; bubbles are inserted before them.
    incoming_ = new IncomingFiles(column_);
    messages->insertWidget(0, incoming_);
    scroll_->setWidget(column_);
    // Neither viewport nor column draws a ground, so the window background shows behind the
    // bubbles.
    scroll_->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll_, 0, 0);

    ContentUnavailableView::Look look;
    look.symbol = QStringLiteral("bubble.left.and.bubble.right");
    look.symbolSize = 36;
    look.symbolInk = Ink::tertiary;
    look.titleStyle = TextStyle::headline;
    look.titleInk = Ink::secondary;
    look.messageStyle = TextStyle::callout;
    look.messageInk = Ink::secondary; // body text: it must read at 4.5:1
    look.messageWidth = 340;
    empty_ = new ContentUnavailableView(look, listArea);
    empty_->setObjectName(QStringLiteral("emptyState"));
    empty_->setMessage(QStringLiteral("手机扫码后，双方发的文字和文件都会出现在这里。\n"
                                      "也可以把文件直接拖进这个窗口。"));
    stack->addWidget(empty_, 0, 0);
    outer->addWidget(listArea, 1);

    outer->addWidget(new Divider(Qt::Horizontal, this));
    composer_ = buildComposer();
    outer->addWidget(composer_);

    dropHighlight_ = new DropHighlight(this);
    dropHighlight_->hide();

    // The copy button follows the pointer when the list moves under it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TransferChat::followPointer);
    connect(&controller_, &TransferController::messagesChanged, this, &TransferChat::syncMessages);
    connect(&controller_, &TransferController::incomingChanged, this, &TransferChat::syncIncoming);
    connect(&controller_, &TransferController::stateChanged, this, &TransferChat::syncState);
    connect(&controller_, &TransferController::draftChanged, this, &TransferChat::syncDraft);
    // A window opened on a conversation shows all of it at once; what comes later, in
    // batches.
    syncMessages();
    // Set only after the first sync, so the initial build ignores the time budget; every later
    // sync may split into batches.
    batches_ = true;
    // State and draft are applied once here, since the signals only report later changes.
    syncState();
    syncDraft();
}

QWidget* TransferChat::buildComposer() {
    auto* composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("composer"));
    auto* row = new QHBoxLayout(composer);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(6);

    auto* attach =
        new SymbolButton(QStringLiteral("paperclip"), 16, QSize(30, composerHeight), composer);
    attach->setObjectName(QStringLiteral("attach"));
    attach->setToolTip(QStringLiteral("发送文件"));
    connect(attach, &SymbolButton::clicked, &controller_, &TransferController::chooseFilesToShare);
    row->addWidget(attach, 0, Qt::AlignBottom);

    auto* clipboard = new SymbolButton(QStringLiteral("doc.on.clipboard"), 16,
                                       QSize(30, composerHeight), composer);
    clipboard->setObjectName(QStringLiteral("sendClipboard"));
    clipboard->setToolTip(QStringLiteral("发送当前剪贴板"));
    connect(clipboard, &SymbolButton::clicked, &controller_,
            &TransferController::shareCurrentClipboard);
    row->addWidget(clipboard, 0, Qt::AlignBottom);

    field_ = new ComposerField(composer);
    field_->setObjectName(QStringLiteral("draftField"));
    field_->setPlaceholderText(QStringLiteral("发消息给所有设备（Enter 发送，Alt+Enter 换行）"));
    auto* frame = new RoundedFrame(field_, 12, QMargins(12, 8, 12, 8), composer);
    // At least as tall as the icon buttons and the send button, which sit bottom-aligned in the
    // row.
    frame->setMinimumHeight(composerHeight);
    row->addWidget(frame, 1, Qt::AlignBottom);
    connect(field_, &QPlainTextEdit::textChanged, this,
            [this] { controller_.setDraft(field_->toPlainText()); });
    connect(field_, &ComposerField::submitted, &controller_, &TransferController::sendDraft);

    send_ = new SendButton(composerHeight, composer);
    send_->setObjectName(QStringLiteral("send"));
    send_->setToolTip(QStringLiteral("发送（Ctrl+Enter）"));
    connect(send_, &SendButton::clicked, &controller_, &TransferController::sendDraft);
    row->addWidget(send_, 0, Qt::AlignBottom);

    // Ctrl with either Return or keypad Enter sends from anywhere in the window, but only while
    // the send button is enabled: session running and draft not blank.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (send_->isEnabled()) controller_.sendDraft();
        });
    }
    return composer;
}

bool TransferChat::isRunning() const {
    return controller_.state().kind() == TransferController::State::Kind::running;
}

void TransferChat::followPointer() {
    const QPoint pointer = QCursor::pos();
    // The pointer is tested against the viewport first, so a bubble scrolled out of view under it,
    // or a pointer over the composer, counts as not hovering.
    const bool overList =
        scroll_->viewport()->rect().contains(scroll_->viewport()->mapFromGlobal(pointer));
    for (MessageBubble* bubble : std::as_const(bubbles_))
        bubble->setHovering(overList && bubble->rect().contains(bubble->mapFromGlobal(pointer)));
}

QList<MessageBubble*> TransferChat::bubbles() const {
    QList<MessageBubble*> ordered;
    // Order comes from the controller's list because the hash has none; messages whose bubble a
    // pending batch has not built yet are skipped.
    for (const TransferMessage& message : controller_.messages())
        if (MessageBubble* bubble = bubbles_.value(message.id)) ordered.append(bubble);
    return ordered;
}

void TransferChat::scheduleSync() {
    // At most one zero-delay call is pending at a time. The flag is cleared before syncMessages
    // runs, so that run can schedule the next batch.
    if (syncScheduled_) return;
    syncScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        syncScheduled_ = false;
        syncMessages();
    });
}

void TransferChat::syncMessages() {
    const QList<TransferMessage>& messages = controller_.messages();
    QElapsedTimer spent;
    spent.start();
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());

    // Bubbles keep their state while their message stays; only the changes are built.
    QSet<QUuid> present;
    for (const TransferMessage& message : messages)
        present.insert(message.id);
    for (auto it = bubbles_.begin(); it != bubbles_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        layout->removeWidget(it.value());
        // Destruction is deferred to the event loop; hiding it at once keeps it from being painted
        // until then.
        it.value()->deleteLater();
        it.value()->hide();
        // erase returns the following iterator, which keeps the loop valid while entries are
        // removed.
        it = bubbles_.erase(it);
    }
    bool complete = true;
    int built = 0;
    // Index i is the bubble's target position in the layout. Bubbles are placed in order, so
    // positions 0 to i-1 are already right when i is handled.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        MessageBubble* bubble = bubbles_.value(messages[i].id);
        if (!bubble) {
            // Many new messages at once (a device flooding the session, a window opened on a
            // full one) come in batches the window can lay out and paint in a frame.
            if (batches_ && built > 0 && spent.elapsed() >= buildBudgetMs) {
                complete = false;
                scheduleSync();
                break;
            }
            bubble = new MessageBubble(messages[i], controller_, reveal_, column_);
            ++built;
            bubbles_.insert(messages[i].id, bubble);
        } else if (layout->indexOf(bubble) == int(i)) {
            continue;
        } else {
            // A bubble at the wrong index is taken out here and reinserted at i below.
            layout->removeWidget(bubble);
        }
        layout->insertWidget(int(i), bubble);
    }

    // The empty state shows only when there are neither messages nor incoming files, whether or
    // not this batch finished.
    empty_->setVisible(messages.isEmpty() && controller_.incoming().isEmpty());
    // An unfinished batch skips the scroll; the scheduled run does it once the last bubble exists.
    if (!complete) return;
    const QUuid last = messages.isEmpty() ? QUuid() : messages.last().id;
    if (last != lastID_) {
        lastID_ = last;
        // Scrolls whenever the last message's id changes, not on edits to existing ones. Before
        // the first show it only records the id, since showEvent makes the initial jump.
        if (!last.isNull() && shownOnce_) scrollToNewest(true);
    }
}

void TransferChat::syncIncoming() {
    const qsizetype before = incomingCount_;
    incomingCount_ = controller_.incoming().size();
    incoming_->setFiles(controller_.incoming());
    empty_->setVisible(controller_.messages().isEmpty() && incomingCount_ == 0);
    // Scrolls only when the count grows, for example from 2 to 3 files; updates or removals leave
    // the scroll position alone.
    if (incomingCount_ > before && shownOnce_) scrollToNewest(true);
}

void TransferChat::syncState() {
    const bool running = isRunning();
    empty_->setTitle(running ? QStringLiteral("还没有消息") : QStringLiteral("会话未开始"));
    // Disabling the composer disables every child in it, field and buttons included.
    composer_->setEnabled(running);
    // Send needs a running session and a draft that is not only whitespace; syncDraft applies the
    // same rule when the draft changes.
    send_->setEnabled(running && !controller_.draft().trimmed().isEmpty());
}

void TransferChat::syncDraft() {
    const QString& draft = controller_.draft();
    // Only differing text is written back, so the field's own edits never reset it; an outside
    // change replaces the text and puts the cursor at the end.
    if (field_->toPlainText() != draft) {
        field_->setPlainText(draft);
        field_->moveCursor(QTextCursor::End);
    }
    send_->setEnabled(isRunning() && !draft.trimmed().isEmpty());
}

void TransferChat::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show jumps to the bottom, without animation; later shows keep the scroll
    // position.
    if (shownOnce_) return;
    shownOnce_ = true;
    if (!controller_.messages().isEmpty()) scrollToNewest(false);
}

void TransferChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The highlight is a child overlay inset 8 pixels on each side, resized with the widget.
    dropHighlight_->setGeometry(rect().adjusted(8, 8, -8, -8));
}

void TransferChat::scrollToNewest(bool animated) {
    // On the next turn, once the new bubble has its place.
    QTimer::singleShot(0, this, [this, animated] {
        // Activating the layout and flushing pending LayoutRequest events gives the column its new
        // height, so maximum() already counts the new bubble.
        column_->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = scroll_->verticalScrollBar();
        // The target is read once; content added while the animation runs is not followed.
        const int target = bar->maximum();
        if (!animated) {
            bar->setValue(target);
            return;
        }
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(scrollAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void TransferChat::setDropTargeted(bool targeted) {
    dropTargeted_ = targeted;
    dropHighlight_->setVisible(targeted);
    // raise() puts the highlight above every sibling while it is shown.
    if (targeted) dropHighlight_->raise();
}

void TransferChat::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted; others get no highlight and no drop.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void TransferChat::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TransferChat::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    // Dragging out of the widget clears the highlight.
    setDropTargeted(false);
}

void TransferChat::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    // The highlight is cleared first in every case. Files are shared only while the session runs;
    // otherwise the drop is refused.
    if (!isRunning() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    controller_.shareFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

} // namespace tessarin
