/*
 * Edits a short text and shows it as a QR code. The editor writes each change to the controller's
 * offline text, and the controller's offlineTextChanged signal brings it back through refresh().
 * That call syncs the editor, updates the UTF-8 byte counter and redraws the code. The clipboard
 * button feeds the same path through setOfflineText, and stateChanged only rewrites the
 * explanation.
 */
#include "ui/transfer/OfflineQRView.h"

#include "seams/Pasteboard.h"
#include "transfer/QRCode.h"
#include "transfer/TransferController.h"
#include "ui/ChineseFont.h"
#include "ui/transfer/Divider.h"
#include "ui/transfer/QRCodeView.h"
#include "ui/transfer/RoundedFrame.h"
#include "ui/transfer/TransferStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tessarin {

using TransferStyle::Ink;
using TransferStyle::TextStyle;

OfflineQRView::OfflineQRView(TransferController& controller, Pasteboard* pasteboard,
                             QWidget* parent)
    : QWidget(parent), controller_(controller), pasteboard_(pasteboard) {
    setObjectName(QStringLiteral("offlineView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(20);

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("离线二维码"), this);
    TransferStyle::styleLabel(*title, TextStyle::headline, Ink::primary);
    left->addWidget(title);
    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("offlineExplanation"));
    explanation_->setWordWrap(true);
    TransferStyle::styleLabel(*explanation_, TextStyle::callout, Ink::secondary);
    left->addWidget(explanation_);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("offlineEditor"));
    editor_->setMinimumHeight(260);
    // The system's fixed-width font with Chinese added, sized to the widget's own font so it
    // matches the surrounding labels.
    QFont mono = ChineseFont::withChinese(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mono.setPointSizeF(font().pointSizeF());
    editor_->setFont(mono);
    editor_->setPlainText(controller_.offlineText());
    left->addWidget(new RoundedFrame(editor_, 8, QMargins(6, 6, 6, 6), this), 1);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("byteCounter"));
    counter_->setFont(TransferStyle::font(TextStyle::caption, counter_->font()));
    left->addWidget(counter_);
    row->addLayout(left, 1);

    row->addWidget(new Divider(Qt::Vertical, this));

    auto* rightColumn = new QWidget(this);
    rightColumn->setFixedWidth(290);
    auto* right = new QVBoxLayout(rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(10);
    code_ = new QRCodeView(240, 12, rightColumn);
    code_->setObjectName(QStringLiteral("offlineCode"));
    right->addWidget(code_, 0, Qt::AlignHCenter);
    auto* fill = new QPushButton(QStringLiteral("用当前剪贴板填充"), rightColumn);
    fill->setObjectName(QStringLiteral("fillFromClipboard"));
    connect(fill, &QPushButton::clicked, this, &OfflineQRView::fillFromPasteboard);
    right->addWidget(fill, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(QStringLiteral("手机相机扫码即可复制，全程不联网"), rightColumn);
    TransferStyle::styleLabel(*hint, TextStyle::caption, Ink::secondary);
    right->addWidget(hint, 0, Qt::AlignHCenter);
    right->addStretch(1);
    row->addWidget(rightColumn, 0, Qt::AlignTop);

    // The editor holds no separate copy of the text: each keystroke goes to the controller, and
    // refresh() is what updates the counter and code.
    connect(editor_, &QPlainTextEdit::textChanged, this,
            [this] { controller_.setOfflineText(editor_->toPlainText()); });
    connect(&controller_, &TransferController::offlineTextChanged, this, &OfflineQRView::refresh);
    connect(&controller_, &TransferController::stateChanged, this,
            &OfflineQRView::refreshExplanation);
    // Both run once here, so the view shows the current text and session state before any signal
    // arrives.
    refresh();
    refreshExplanation();
}

void OfflineQRView::refreshExplanation() {
    // The code itself never needs the network; but while a session runs, its server does
    // listen, and the note must not say otherwise.
    const bool running = controller_.state().kind() == TransferController::State::Kind::running;
    explanation_->setText(running ? QStringLiteral("只把这段文字编码进二维码，扫码读取不经过网络。"
                                                   "适合传密码、链接、验证码这类短内容。")
                                  : QStringLiteral("只把这段文字编码进二维码，不启动任何网络服务。"
                                                   "适合传密码、链接、验证码这类短内容。"));
}

// The count is in UTF-8 bytes against byteLimit, e.g. "密码" gives counterText(6), since each of
// those characters takes three bytes.
QString OfflineQRView::counterText(qsizetype bytes) {
    return QStringLiteral("%1 / %2 字节").arg(bytes).arg(byteLimit);
}

void OfflineQRView::refresh() {
    const QString& text = controller_.offlineText();
    // The editor is only reset when its text differs, so an edit that came from the editor itself
    // does not replace its contents or move its cursor.
    if (editor_->toPlainText() != text) editor_->setPlainText(text);
    const qsizetype bytes = text.toUtf8().size();
    counter_->setText(counterText(bytes));
    // Going over the limit only turns the counter orange; the text is kept and only the code is
    // withheld.
    TransferStyle::setInk(*counter_, bytes > byteLimit ? Ink::orange : Ink::secondary);
    // The image is rebuilt only when the text differs from the one last encoded. codeText_ starts
    // empty, so the first refresh always encodes.
    if (codeText_ && *codeText_ == text) return;
    codeText_ = text;
    std::optional<QImage> image;
    // An empty text or one over byteLimit leaves the image empty. The placeholder then tells which
    // of the two cases applies.
    if (!text.isEmpty() && bytes <= byteLimit) image = QRCode::image(text, 12);
    code_->setImage(image.value_or(QImage()));
    code_->setPlaceholder(QString(), text.isEmpty() ? QStringLiteral("输入内容后显示")
                                                    : QStringLiteral("内容过长"));
}

void OfflineQRView::fillFromPasteboard() {
    // Without a pasteboard, or with no plain text on it, this clears the offline text.
    controller_.setOfflineText(pasteboard_ ? pasteboard_->plainText().value_or(QString())
                                           : QString());
}

} // namespace tessarin
