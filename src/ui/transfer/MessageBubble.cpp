#include "ui/transfer/MessageBubble.h"

#include "support/ByteCountFormat.h"
#include "transfer/TransferController.h"
#include "ui/transfer/ElidedNameLabel.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/SymbolButton.h"
#include "ui/transfer/TransferStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

namespace tessarin {

using TransferStyle::TextStyle;

namespace {

constexpr qreal bubbleRadius = 14;
constexpr QChar zeroWidthSpace(0x200B);
// Longer runs without a place to break are given one, so a pasted link wraps.
constexpr int longestUnbrokenRun = 24;

// The rounded ground of a bubble's content, which also offers the content's menu.
class BubbleGround : public QWidget {
public:
    BubbleGround(QColor fill, QColor border, std::function<QMenu*(QWidget*)> menu, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border), menu_(std::move(menu)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), bubbleRadius,
                            bubbleRadius);
        painter.fillPath(path, fill_);
        if (border_.alpha() > 0) {
            painter.setPen(QPen(border_, 1));
            painter.drawPath(path);
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = menu_(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    QColor fill_;
    QColor border_;
    std::function<QMenu*(QWidget*)> menu_;
};

// The text as shown: long unbroken runs (links, hashes) get invisible break chances.
QString breakableText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace() || c.unicode() >= 0x2E80) {
            run = 0;
        } else if (++run > longestUnbrokenRun && !c.isLowSurrogate()) {
            shown += zeroWidthSpace;
            run = 1;
        }
        shown += c;
    }
    return shown;
}

QString withoutBreaks(QString text) {
    return text.remove(zeroWidthSpace);
}

// The time of day in the locale's short style, without seconds even where that style has them.
QString timeOfDay(const QDateTime& date) {
    const QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return locale.toString(date.toLocalTime().time(), format);
}

// The text cut after `lines` lines as laid out at `width` in `font`, with an ellipsis; the
// whole text when it has no more lines.
QString firstLines(const QString& text, const QFont& font, int width, int lines) {
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator); // same length: positions stay the same
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int end = -1;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (n == lines) {
            end = line.textStart();
            break;
        }
        lastStart = line.textStart();
    }
    layout.endLayout();
    if (end < 0) return text;
    // The last shown line ends in an ellipsis and must still fit.
    const QString last = text.mid(lastStart, end - lastStart).trimmed() + QStringLiteral("…");
    return text.left(lastStart) + QFontMetrics(font).elidedText(last, Qt::ElideRight, width);
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

MessageBubble::MessageBubble(TransferMessage message, TransferController& controller, Reveal reveal,
                             QWidget* parent)
    : QWidget(parent), message_(std::move(message)), controller_(controller),
      reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("bubble"));
    const QPalette pal = palette();
    const bool mac = isFromMac();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* sender = new QLabel(mac ? QStringLiteral("这台电脑") : message_.sender.peerName, this);
    sender->setObjectName(QStringLiteral("sender"));
    TransferStyle::styleLabel(*sender, TextStyle::caption, TransferStyle::secondary(pal));
    QFont senderFont = sender->font();
    senderFont.setWeight(QFont::Medium);
    sender->setFont(senderFont);
    auto* time = new QLabel(timeOfDay(message_.date), this);
    time->setObjectName(QStringLiteral("time"));
    TransferStyle::styleLabel(*time, TextStyle::caption, TransferStyle::secondary(pal));
    if (mac) header->addStretch(1);
    header->addWidget(sender);
    header->addWidget(time);
    if (!mac) header->addStretch(1);
    column->addLayout(header);
    content_ = message_.payload.isFile() ? buildFile(this) : buildText(this);
    content_->setObjectName(QStringLiteral("content"));
    column->addWidget(content_, 0, mac ? Qt::AlignRight : Qt::AlignLeft);

    copyButton_ = new SymbolButton(QStringLiteral("doc.on.doc"), 13, QSize(22, 22), this);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    copyButton_->setToolTip(message_.payload.isFile() ? QStringLiteral("复制文件")
                                                      : QStringLiteral("复制文字"));
    connect(copyButton_, &SymbolButton::clicked, this, &MessageBubble::copyWithFeedback);
    auto* copyColumn = new QVBoxLayout;
    copyColumn->setContentsMargins(0, 0, 0, 6);
    copyColumn->addStretch(1);
    copyColumn->addWidget(copyButton_);

    if (mac) {
        row->addSpacing(minimumGap);
        row->addStretch(1);
        row->addLayout(copyColumn);
        row->addLayout(column);
    } else {
        row->addLayout(column);
        row->addLayout(copyColumn);
        row->addSpacing(minimumGap);
        row->addStretch(1);
    }
    updateCopyButton();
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
    const QPalette pal = palette();
    const bool mac = isFromMac();
    QColor border = TransferStyle::primary(pal);
    border.setAlphaF(0.08);
    auto* ground = new BubbleGround(
        mac ? TransferStyle::accent(pal) : TransferStyle::controlBackground(pal),
        mac ? QColor(Qt::transparent) : border, [this](QWidget* p) { return createContextMenu(p); },
        parent);
    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    text_ = new QLabel(ground);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The bubble's own menu, not the label's.
    text_->setContextMenuPolicy(Qt::NoContextMenu);
    text_->installEventFilter(this);
    QPalette textPalette = text_->palette();
    const QColor ink = mac ? QColor(Qt::white) : TransferStyle::primary(pal);
    textPalette.setColor(QPalette::WindowText, ink);
    textPalette.setColor(QPalette::Text, ink);
    if (mac) {
        textPalette.setColor(QPalette::Highlight, QColor(255, 255, 255, 90));
        textPalette.setColor(QPalette::HighlightedText, Qt::white);
    }
    text_->setPalette(textPalette);
    column->addWidget(text_);

    if (isLongText(message_.payload.text)) {
        expandButton_ = new QPushButton(QStringLiteral("展开全部"), ground);
        expandButton_->setObjectName(QStringLiteral("expand"));
        expandButton_->setFlat(true);
        expandButton_->setCursor(Qt::PointingHandCursor);
        expandButton_->setFont(TransferStyle::font(TextStyle::caption, expandButton_->font()));
        expandButton_->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                .arg((mac ? QColor(Qt::white) : TransferStyle::accent(pal)).name()));
        connect(expandButton_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
        column->addWidget(expandButton_, 0, Qt::AlignLeft);
    }
    applyTextWidth();
    return ground;
}

QWidget* MessageBubble::buildFile(QWidget* parent) {
    const QPalette pal = palette();
    QColor border = isFromMac() ? TransferStyle::accent(pal) : TransferStyle::primary(pal);
    border.setAlphaF(isFromMac() ? 0.5 : 0.08);
    auto* ground = new BubbleGround(
        TransferStyle::controlBackground(pal), border,
        [this](QWidget* p) { return createContextMenu(p); }, parent);
    ground->setMaximumWidth(fileBubbleWidth);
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
    const int iconSize = 24;
    icon->setPixmap(
        TransferStyle::symbol(image ? QStringLiteral("photo") : QStringLiteral("doc.fill"),
                              iconSize, TransferStyle::accent(pal), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* details = new QVBoxLayout;
    details->setSpacing(2);
    auto* name = new ElidedNameLabel(message_.name, 170, ground);
    name->setObjectName(QStringLiteral("fileName"));
    details->addWidget(name);
    auto* size = new QLabel(ByteCountFormat::file(message_.size), ground);
    size->setObjectName(QStringLiteral("fileSize"));
    TransferStyle::styleLabel(*size, TextStyle::caption, TransferStyle::secondary(pal));
    details->addWidget(size);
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

void MessageBubble::setAvailableWidth(int width) {
    if (availableWidth_ == width) return;
    availableWidth_ = width;
    applyTextWidth();
}

void MessageBubble::applyTextWidth() {
    if (!text_) return;
    const int available = availableWidth_ > 0 ? availableWidth_ : 560;
    const int widest = available - minimumGap - 22 - 2 * 6 - 24;
    const QFontMetrics metrics(text_->font());
    const int natural = widestLine(metrics, message_.payload.text) + 2;
    const int width = qMax(40, qMin(natural, widest));
    text_->setFixedWidth(width);
    // Collapsed, only the first lines are shown; they are laid out as the label lays them out
    // (hard line breaks count as lines too).
    const QString shown = breakableText(message_.payload.text);
    const bool clamp = expandButton_ && !expanded_;
    text_->setText(clamp ? firstLines(shown, text_->font(), width, collapsedLines) : shown);
}

void MessageBubble::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (expandButton_)
        expandButton_->setText(expanded ? QStringLiteral("收起") : QStringLiteral("展开全部"));
    applyTextWidth();
}

QMenu* MessageBubble::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("复制"), this, [this] { controller_.copy(message_); });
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
    if (didCopy_)
        copyButton_->setSymbol(QStringLiteral("checkmark"), TransferStyle::green(palette()));
    else
        copyButton_->setSymbol(QStringLiteral("doc.on.doc"));
    copyButton_->setShown(hovering_ || didCopy_);
}

void MessageBubble::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    updateCopyButton();
}

void MessageBubble::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    updateCopyButton();
}

bool MessageBubble::eventFilter(QObject* watched, QEvent* event) {
    // A selection copied from the text leaves out the invisible break chances.
    if (watched == text_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && text_->hasSelectedText()) {
        QGuiApplication::clipboard()->setText(withoutBreaks(text_->selectedText()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessarin
