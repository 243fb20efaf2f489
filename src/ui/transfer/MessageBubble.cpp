#include "ui/transfer/MessageBubble.h"

#include "support/ByteCountFormat.h"
#include "transfer/TransferController.h"
#include "transfer/TransferRouter.h"
#include "ui/transfer/BubbleLabel.h"
#include "ui/transfer/BubbleText.h"
#include "ui/transfer/ElidedNameLabel.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/LongTextView.h"
#include "ui/transfer/SymbolButton.h"
#include "ui/transfer/TransferStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace tessarin {

using TransferStyle::Ink;
using TransferStyle::TextStyle;

namespace {

constexpr qreal bubbleRadius = 14;
// The row: copy button and bubble column side by side; the column: header over content.
constexpr int rowSpacing = 6;
constexpr int columnSpacing = 4;
constexpr int headerSpacing = 6;
constexpr QSize copyButtonSize(22, 22);
constexpr int copyButtonMargin = 6;
constexpr QMargins textInsets(12, 8, 12, 8);
constexpr int textSpacing = 6;
constexpr int minimumTextWidth = 40;

// The rounded ground of a bubble's content, which also offers the content's menu. Its
// colours come from the palette at each paint, so they follow a theme change.
class BubbleGround : public QWidget {
public:
    BubbleGround(bool fromMac, bool file, std::function<QMenu*(QWidget*)> menu, QWidget* parent)
        : QWidget(parent), fromMac_(fromMac), file_(file), menu_(std::move(menu)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const QPalette pal = palette();
        // This computer's texts sit on the accent colour; every file on the control ground.
        const QColor fill =
            fromMac_ && !file_ ? TransferStyle::accent(pal) : TransferStyle::controlBackground(pal);
        QColor border = fromMac_ ? TransferStyle::accent(pal) : TransferStyle::primary(pal);
        border.setAlphaF(!fromMac_ ? 0.08 : file_ ? 0.5 : 0.0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), bubbleRadius,
                            bubbleRadius);
        painter.fillPath(path, fill);
        if (border.alpha() > 0) {
            painter.setPen(QPen(border, 1));
            painter.drawPath(path);
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = menu_(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    bool fromMac_;
    bool file_;
    std::function<QMenu*(QWidget*)> menu_;
};

// "展开全部" and "收起": a link drawn as text in the bubble's link colour.
class LinkButton : public QPushButton {
public:
    LinkButton(bool onAccent, QWidget* parent) : QPushButton(parent), onAccent_(onAccent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor ink = onAccent_ ? QColor(Qt::white) : TransferStyle::accent(palette());
        if (isDown()) ink.setAlphaF(0.6);
        QPainter painter(this);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool onAccent_;
};

// The time of day in the locale's short style, without seconds even where that style has them.
QString timeOfDay(const QDateTime& date) {
    static const QString format =
        QLocale::system().timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss"));
    return QLocale::system().toString(date.toLocalTime().time(), format);
}

} // namespace

MessageBubble::MessageBubble(TransferMessage message, TransferController& controller, Reveal reveal,
                             QWidget* parent)
    : QWidget(parent), message_(std::move(message)), controller_(controller),
      reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("bubble"));
    senderName_ = isFromMac() ? QStringLiteral("这台电脑") : message_.sender.peerName;
    time_ = timeOfDay(message_.date);
    setAccessibleName(senderName_ + u' ' + time_);
    measureHeader();
    content_ = message_.payload.isFile() ? buildFile(this) : buildText(this);
    content_->setObjectName(QStringLiteral("content"));
}

bool MessageBubble::isLongText(const QString& text) {
    qsizetype lines = 0;
    for (QStringView line : QStringView(text).split(u'\n'))
        if (!line.isEmpty() && ++lines > collapsedLines) return true;
    if (text.size() <= longTextCharacters) return false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() >= 0)
        if (++count > longTextCharacters) return true;
    return false;
}

QWidget* MessageBubble::buildText(QWidget* parent) {
    const bool mac = isFromMac();
    auto* ground = new BubbleGround(
        mac, false, [this](QWidget* p) { return createContextMenu(p); }, parent);

    text_ = new BubbleLabel(message_.payload.text, ground);
    text_->setObjectName(QStringLiteral("text"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The bubble's own menu, not the label's.
    text_->setContextMenuPolicy(Qt::NoContextMenu);
    TransferStyle::setInk(*text_, mac ? Ink::white : Ink::primary);
    if (mac) {
        QPalette textPalette = text_->palette();
        textPalette.setColor(QPalette::Highlight, QColor(255, 255, 255, 90));
        textPalette.setColor(QPalette::HighlightedText, Qt::white);
        text_->setPalette(textPalette);
    }
    // A long text shows only its first lines until expanded: only the start of it, enough
    // for those lines at any width, is prepared here (a flood of 512 KiB texts stays cheap).
    const QString& text = message_.payload.text;
    const bool isLong = isLongText(text);
    breakableText_ = BubbleText::breakable(isLong ? text.left(collapsedPrefix) : text);

    if (isLong) {
        expandButton_ = new LinkButton(mac, ground);
        expandButton_->setObjectName(QStringLiteral("expand"));
        expandButton_->setText(QStringLiteral("展开全部"));
        expandButton_->setFont(TransferStyle::font(TextStyle::caption, expandButton_->font()));
        connect(expandButton_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    } else {
        text_->setText(breakableText_);
    }
    return ground;
}

QWidget* MessageBubble::buildFile(QWidget* parent) {
    auto* ground = new BubbleGround(
        isFromMac(), true, [this](QWidget* p) { return createContextMenu(p); }, parent);
    ground->setMaximumWidth(fileBubbleWidth);
    // Its size does not depend on the row's width: laid out by a layout of its own.
    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    const bool image = message_.isImage();
    if (image) {
        thumbnail_ = new ImageThumbnail(message_.payload.filePath, ground);
        column->addWidget(thumbnail_, 0, Qt::AlignLeft);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new QLabel(ground);
    TransferStyle::setSymbol(*icon, image ? QStringLiteral("photo") : QStringLiteral("doc.fill"),
                             24, Ink::accent);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* details = new QVBoxLayout;
    details->setSpacing(2);
    auto* name = new ElidedNameLabel(message_.name, 170, ground);
    name->setObjectName(QStringLiteral("fileName"));
    details->addWidget(name);
    auto* size = new QLabel(ByteCountFormat::file(message_.size), ground);
    size->setObjectName(QStringLiteral("fileSize"));
    TransferStyle::styleLabel(*size, TextStyle::caption, Ink::secondary);
    details->addWidget(size);
    if (message_.size > TransferRouter::maxServedFileBytes) {
        // Devices are told so too, instead of a download that fails.
        auto* tooLarge = new QLabel(ground);
        tooLarge->setObjectName(QStringLiteral("tooLarge"));
        TransferStyle::styleLabel(*tooLarge, TextStyle::caption, Ink::orange);
        tooLarge->setText(QStringLiteral("文件超过 %1，设备无法下载")
                              .arg(ByteCountFormat::file(TransferRouter::maxServedFileBytes)));
        details->addWidget(tooLarge);
    }
    row->addLayout(details);
    row->addSpacing(8);
    row->addStretch(1);
    auto* show = new QPushButton(QStringLiteral("显示"), ground);
    show->setObjectName(QStringLiteral("reveal"));
    show->setFont(TransferStyle::font(TextStyle::caption, show->font()));
    connect(show, &QPushButton::clicked, this, [this] {
        if (reveal_) reveal_(message_.payload.filePath);
    });
    row->addWidget(show, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return ground;
}

int MessageBubble::textRoom(int rowWidth) const {
    return qMax(minimumTextWidth, rowWidth - minimumGap - copyButtonSize.width() - 2 * rowSpacing -
                                      textInsets.left() - textInsets.right());
}

QString MessageBubble::shownText(int room) const {
    // Collapsed, only the first lines are shown, as the label lays them out at this width
    // (hard line breaks count as lines too). No line holds more than one character per two
    // pixels, so that much of the text is all that is needed.
    if (!expandButton_) return breakableText_;
    const qsizetype enough = qsizetype(collapsedLines) * (room / 2 + 1);
    const QString start = breakableText_.left(enough);
    QString shown = BubbleText::firstLines(start, text_->font(), room, collapsedLines);
    if (shown.size() == start.size() && start.size() < message_.payload.text.size())
        shown += QStringLiteral("…"); // the part shown ends before the text does
    return shown;
}

void MessageBubble::showTextAt(int room) const {
    if (!expandButton_ || shownTextRoom_ == room) return;
    shownTextRoom_ = room;
    text_->setText(shownText(room));
}

QSize MessageBubble::textSize(int rowWidth) const {
    const int room = textRoom(rowWidth);
    // Expanded, the whole text fills the room; its height grows as it is laid out.
    if (longText_) return {room, longText_->heightAt(room)};
    if (const auto known = textSizes_.constFind(room); known != textSizes_.cend()) return *known;
    QSize size = BubbleText::fittedSize(shownText(room), text_->font(), room);
    size.setWidth(qMax(minimumTextWidth, size.width()));
    textSizes_.insert(room, size);
    return size;
}

QSize MessageBubble::contentSize(int rowWidth) const {
    if (!text_) return content_->sizeHint().boundedTo(content_->maximumSize());
    QSize size = textSize(rowWidth);
    if (expandButton_) {
        const QSize link = expandButton_->sizeHint();
        size = QSize(qMax(size.width(), link.width()), size.height() + textSpacing + link.height());
    }
    return size.grownBy(textInsets);
}

void MessageBubble::measureHeader() {
    timeFont_ = TransferStyle::font(TextStyle::caption, font());
    senderFont_ = timeFont_;
    senderFont_.setWeight(QFont::Medium);
    const QFontMetrics sender(senderFont_);
    const QFontMetrics time(timeFont_);
    senderWidth_ = sender.horizontalAdvance(senderName_);
    headerSize_ = {senderWidth_ + headerSpacing + time.horizontalAdvance(time_),
                   qMax(sender.height(), time.height())};
}

int MessageBubble::heightForWidth(int width) const {
    const int column = headerSize_.height() + columnSpacing + contentSize(width).height();
    return qMax(column, copyButtonSize.height() + copyButtonMargin);
}

QSize MessageBubble::sizeHint() const {
    // The list lays bubbles out by heightForWidth(); measuring the text here, at a width
    // that is not the row's, would only waste time.
    return {minimumSizeHint().width(), headerSize_.height() + columnSpacing};
}

QSize MessageBubble::minimumSizeHint() const {
    return {minimumGap + copyButtonSize.width() + 2 * rowSpacing + minimumTextWidth +
                textInsets.left() + textInsets.right(),
            0};
}

void MessageBubble::place() {
    // Until the list has given the bubble its width there is nothing worth measuring.
    if (!testAttribute(Qt::WA_Resized)) return;
    const bool mac = isFromMac();
    const QSize& header = headerSize_;
    const QSize content = contentSize(width());
    const int columnWidth = qMax(header.width(), content.width());
    const int left = mac ? width() - columnWidth : 0;
    const int right = left + columnWidth;

    // The header: sender and time, towards the bubble's own side.
    const int x = mac ? right - header.width() : left;
    senderRect_ = QRect(x, 0, senderWidth_, header.height());
    timeRect_ = QRect(senderRect_.right() + 1 + headerSpacing, 0,
                      header.width() - senderWidth_ - headerSpacing, header.height());

    const int top = header.height() + columnSpacing;
    content_->setGeometry(mac ? right - content.width() : left, top, content.width(),
                          content.height());
    if (text_) {
        QWidget* shown = longText_ ? static_cast<QWidget*>(longText_) : text_;
        if (!longText_) showTextAt(textRoom(width()));
        shown->setGeometry(QRect(QPoint(textInsets.left(), textInsets.top()), textSize(width())));
        if (expandButton_)
            expandButton_->setGeometry(
                QRect(QPoint(textInsets.left(), shown->geometry().bottom() + 1 + textSpacing),
                      expandButton_->sizeHint()));
    }

    // The copy button beside the bubble, at its foot.
    copyButtonPosition_ = {mac ? left - rowSpacing - copyButtonSize.width() : right + rowSpacing,
                           height() - copyButtonMargin - copyButtonSize.height()};
    if (copyButton_) copyButton_->move(copyButtonPosition_);
    update();
}

bool MessageBubble::event(QEvent* event) {
    // A part asks again for its size: a file bubble's ground once its picture has come.
    if (event->type() == QEvent::LayoutRequest) {
        if (!testAttribute(Qt::WA_Resized)) return true; // not laid out yet
        if (heightForWidth(width()) != height())
            updateGeometry();
        else
            place();
        return true;
    }
    return QWidget::event(event);
}

void MessageBubble::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureHeader();
        textSizes_.clear();
        shownTextRoom_ = -1;
        updateGeometry();
    }
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Taken from the palette at each paint, so it follows a theme change.
    painter.setPen(TransferStyle::secondary(palette()));
    painter.setFont(senderFont_);
    painter.drawText(senderRect_, Qt::AlignLeft | Qt::AlignVCenter, senderName_);
    painter.setFont(timeFont_);
    painter.drawText(timeRect_, Qt::AlignLeft | Qt::AlignVCenter, time_);
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void MessageBubble::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (!expandButton_) return;
    expandButton_->setText(expanded ? QStringLiteral("收起") : QStringLiteral("展开全部"));
    // The whole text has a view of its own while open; it goes again when closed, and with
    // it what it laid out.
    if (expanded && !longText_) {
        longText_ = new LongTextView(message_.payload.text, isFromMac(), content_);
        connect(longText_, &LongTextView::heightChanged, this, [this] {
            updateGeometry();
            place();
        });
        longText_->show();
        text_->hide();
    } else if (!expanded && longText_) {
        delete longText_;
        longText_ = nullptr;
        text_->show();
    }
    textSizes_.clear();
    shownTextRoom_ = -1;
    updateGeometry();
    place();
}

bool MessageBubble::hasSelectedText() const {
    return longText_ ? longText_->hasSelectedText() : text_ && text_->hasSelectedText();
}

void MessageBubble::copySelection() {
    if (longText_)
        longText_->copy();
    else if (text_)
        text_->copy();
}

QMenu* MessageBubble::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // With part of the text selected, that part; else the whole message.
    menu->addAction(QStringLiteral("复制"), this, [this] {
        if (hasSelectedText())
            copySelection();
        else
            controller_.copy(message_);
    });
    if (message_.payload.isFile()) {
        menu->addAction(QStringLiteral("在文件管理器中显示"), this, [this] {
            if (reveal_) reveal_(message_.payload.filePath);
        });
    }
    menu->addSeparator();
    // Queued: the bubble goes away with its message, and the menu with it.
    menu->addAction(QStringLiteral("从对话中移除"), this, [this] {
        QTimer::singleShot(0, &controller_, [controller = &controller_, message = message_] {
            controller->removeMessage(message);
        });
    });
    return menu;
}

void MessageBubble::copyWithFeedback() {
    controller_.copy(message_);
    didCopy_ = true;
    updateCopyButton();
    QTimer::singleShot(copiedFeedback, this, [this] {
        didCopy_ = false;
        updateCopyButton();
    });
}

void MessageBubble::updateCopyButton() {
    if (!copyButton_) {
        if (!hovering_ && !didCopy_) return;
        copyButton_ = new SymbolButton(QStringLiteral("doc.on.doc"), 13, copyButtonSize, this);
        copyButton_->setObjectName(QStringLiteral("copyButton"));
        copyButton_->setToolTip(message_.payload.isFile() ? QStringLiteral("复制文件")
                                                          : QStringLiteral("复制文字"));
        connect(copyButton_, &SymbolButton::clicked, this, &MessageBubble::copyWithFeedback);
        copyButton_->move(copyButtonPosition_);
        copyButton_->show();
    }
    if (didCopy_)
        copyButton_->setSymbol(QStringLiteral("checkmark"), TransferStyle::green(palette()));
    else
        copyButton_->setSymbol(QStringLiteral("doc.on.doc"));
    copyButton_->setShown(hovering_ || didCopy_);
}

void MessageBubble::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    updateCopyButton();
}

void MessageBubble::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void MessageBubble::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

} // namespace tessarin
