/*
 * Builds a fixed-width side column with three parts. The code section shows the session link as a
 * QR code with a copy button, or a placeholder with a start button. Below it come the online
 * devices with their count, then a footnote. Four controller signals all lead to refresh, which
 * redraws the code only when the link text changes and rebuilds device rows only when the shown
 * peers or the running state change. Copying the link writes it to the pasteboard and changes the
 * button's label for a while.
 */
#include "ui/transfer/TransferSidebar.h"

#include "models/PasteboardType.h"
#include "seams/Pasteboard.h"
#include "transfer/QRCode.h"
#include "transfer/TransferController.h"
#include "ui/transfer/Divider.h"
#include "ui/transfer/QRCodeView.h"
#include "ui/transfer/TransferStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace tessarin {

using TransferStyle::Ink;
using TransferStyle::TextStyle;

namespace {

// Desktop, and any value outside the listed cases, falls through to the desktop symbol.
QString kindSymbol(TransferPeer::Kind kind) {
    switch (kind) {
    case TransferPeer::Kind::phone:
        return QStringLiteral("iphone");
    case TransferPeer::Kind::tablet:
        return QStringLiteral("ipad");
    case TransferPeer::Kind::desktop:
        break;
    }
    return QStringLiteral("desktopcomputer");
}

// The small green dot of a device that is online.
class OnlineDot : public QWidget {
public:
    explicit OnlineDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TransferStyle::green(palette()));
        painter.drawEllipse(rect());
    }
};

} // namespace

TransferSidebar::TransferSidebar(TransferController& controller, Pasteboard* pasteboard,
                                 QWidget* parent)
    : QWidget(parent), controller_(controller), pasteboard_(pasteboard) {
    setObjectName(QStringLiteral("sidebar"));
    // Here `width` names a value of this class, not the inherited width() function, which could
    // not be passed as an int.
    setFixedWidth(width);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // The code with its hint and link button, or the placeholder with a start button.
    codeSection_ = new QWidget(this);
    auto* codeColumn = new QVBoxLayout(codeSection_);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(10);
    // A 176-pixel code with a 10-pixel white border, so a 196-pixel square view.
    code_ = new QRCodeView(176, 10, codeSection_);
    code_->setObjectName(QStringLiteral("qrCode"));
    code_->setPlaceholder(QStringLiteral("qrcode"), QStringLiteral("会话未开始"));
    codeColumn->addWidget(code_, 0, Qt::AlignHCenter);
    scanHint_ = new QLabel(QStringLiteral("扫码加入对话"), codeSection_);
    scanHint_->setObjectName(QStringLiteral("scanHint"));
    TransferStyle::styleLabel(*scanHint_, TextStyle::callout, Ink::primary);
    QFont hintFont = scanHint_->font();
    hintFont.setWeight(QFont::DemiBold);
    scanHint_->setFont(hintFont);
    codeColumn->addWidget(scanHint_, 0, Qt::AlignHCenter);
    copyButton_ = new QPushButton(QStringLiteral("复制链接"), codeSection_);
    copyButton_->setObjectName(QStringLiteral("copyLink"));
    copyButton_->setFont(TransferStyle::font(TextStyle::caption, copyButton_->font()));
    copyButton_->setCursor(Qt::PointingHandCursor);
    connect(copyButton_, &QPushButton::clicked, this, &TransferSidebar::copyLink);
    codeColumn->addWidget(copyButton_, 0, Qt::AlignHCenter);
    startButton_ = new QPushButton(QStringLiteral("开始会话"), codeSection_);
    startButton_->setObjectName(QStringLiteral("sidebarStart"));
    connect(startButton_, &QPushButton::clicked, &controller_, &TransferController::start);
    codeColumn->addWidget(startButton_, 0, Qt::AlignHCenter);
    column->addWidget(codeSection_);

    // A rule between the code and the devices.
    column->addWidget(new Divider(Qt::Horizontal, this));

    // The devices online: a title with their count, one row each, or a line saying none is.
    auto* devices = new QVBoxLayout;
    devices->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("在线设备"), this);
    TransferStyle::styleLabel(*title, TextStyle::headline, Ink::primary);
    header->addWidget(title);
    header->addStretch(1);
    count_ = new QLabel(QStringLiteral("0"), this);
    count_->setObjectName(QStringLiteral("onlineCount"));
    TransferStyle::styleLabel(*count_, TextStyle::callout, Ink::secondary);
    header->addWidget(count_);
    devices->addLayout(header);
    peerList_ = new QWidget(this);
    peerList_->setObjectName(QStringLiteral("peerList"));
    peerRows_ = new QVBoxLayout(peerList_);
    peerRows_->setContentsMargins(0, 0, 0, 0);
    peerRows_->setSpacing(8);
    devices->addWidget(peerList_);
    noPeers_ = new QLabel(this);
    noPeers_->setObjectName(QStringLiteral("noPeers"));
    noPeers_->setWordWrap(true);
    TransferStyle::styleLabel(*noPeers_, TextStyle::callout, Ink::secondary);
    devices->addWidget(noPeers_);
    column->addLayout(devices);

    // The room left over goes here, so the footnote sits at the bottom.
    column->addStretch(1);

    // A footnote saying where received files go.
    auto* footnote = new QHBoxLayout;
    footnote->setSpacing(4);
    auto* folder = new QLabel(this);
    TransferStyle::setSymbol(*folder, QStringLiteral("folder"), 12, Ink::secondary);
    footnote->addWidget(folder);
    auto* where = new QLabel(QStringLiteral("收到的文件保存在“下载/Tessarin”"), this);
    TransferStyle::styleLabel(*where, TextStyle::caption, Ink::secondary);
    footnote->addWidget(where, 1);
    column->addLayout(footnote);

    // All four signals share one slot, and refresh recomputes everything from the controller each
    // time.
    for (auto signal : {&TransferController::stateChanged, &TransferController::urlStringChanged,
                        &TransferController::peersChanged, &TransferController::remainingChanged})
        connect(&controller_, signal, this, &TransferSidebar::refresh);
    refresh();
}

void TransferSidebar::refresh() {
    const std::optional<QString>& url = controller_.urlString();
    // Without a link the cached text is cleared, so the same link coming back later is drawn
    // again.
    if (!url) {
        codeURL_.clear();
        code_->setImage({});
    } else if (*url != codeURL_) {
        codeURL_ = *url;
        // The image is rebuilt only for a new link text; if QRCode::image yields no value, the
        // empty image puts the view back on its placeholder.
        code_->setImage(QRCode::image(*url, 12).value_or(QImage()));
    }
    // Visibility follows whether an image exists, not whether a link does, so a link that could
    // not be encoded still shows the start button.
    const bool hasCode = code_->hasImage();
    scanHint_->setVisible(hasCode);
    copyButton_->setVisible(hasCode);
    copyButton_->setToolTip(url.value_or(QString())); // our own address: plain by nature
    startButton_->setVisible(!hasCode);
    showPeers(controller_.onlinePeers());
}

void TransferSidebar::showPeers(const QList<TransferPeer>& online) {
    const bool running = controller_.state().kind() == TransferController::State::Kind::running;
    QList<QPair<QString, bool>> shown;
    // Each peer becomes its id, name and kind text joined by newlines, a plain value to compare
    // with the last build.
    for (const TransferPeer& peer : online)
        shown.append(
            {peer.id + u'\n' + peer.name + u'\n' + TransferPeer::kindText(peer.kind), true});
    // Count, empty-state text and visibility are set on every call; only the row rebuild below can
    // be skipped.
    count_->setText(QString::number(online.size()));
    noPeers_->setText(running
                          ? QStringLiteral("还没有设备加入。用手机相机扫描上面的二维码即可加入，"
                                           "不需要安装 App。")
                          : QStringLiteral("开始会话后，扫码的设备会显示在这里。"));
    noPeers_->setVisible(online.isEmpty());
    peerList_->setVisible(!online.isEmpty());
    // Rows are rebuilt only when the shown peers or running state differ from the last build, so a
    // signal that leaves the online list the same costs no widgets.
    if (shown == shownPeers_ && running == shownRunning_) return;
    shownPeers_ = shown;
    shownRunning_ = running;

    // takeAt(0) returns null once the layout is empty, which ends the loop; each row widget and
    // its layout item are deleted.
    while (QLayoutItem* item = peerRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TransferPeer& peer : online) {
        auto* row = new QWidget(peerList_);
        row->setObjectName(QStringLiteral("peerRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* kind = new QLabel(row);
        kind->setFixedWidth(18);
        kind->setAlignment(Qt::AlignCenter);
        TransferStyle::setSymbol(*kind, kindSymbol(peer.kind), 15, Ink::secondary);
        layout->addWidget(kind);
        auto* name = new QLabel(row);
        name->setObjectName(QStringLiteral("peerName"));
        TransferStyle::styleLabel(*name, TextStyle::callout, Ink::primary);
        // One line: a long name is shortened rather than wrapped.
        name->setText(QFontMetrics(name->font()).elidedText(peer.name, Qt::ElideRight, 150));
        TransferStyle::setPlainToolTip(*name, peer.name);
        layout->addWidget(name);
        layout->addStretch(1);
        layout->addWidget(new OnlineDot(row), 0, Qt::AlignVCenter);
        peerRows_->addWidget(row);
    }
}

void TransferSidebar::copyLink() {
    const std::optional<QString>& url = controller_.urlString();
    // Does nothing without a link, or without a pasteboard, which may be null.
    if (!url || !pasteboard_) return;
    pasteboard_->clearContents();
    pasteboard_->setString(*url, PasteboardType::plainText);
    // A second click copies again but keeps the first click's reset time.
    if (linkCopied_) return;
    setLinkCopied(true);
    // The timer is tied to this widget, so it will not fire after the sidebar is destroyed.
    QTimer::singleShot(copiedFeedback, this, [this] { setLinkCopied(false); });
}

void TransferSidebar::setLinkCopied(bool copied) {
    linkCopied_ = copied;
    copyButton_->setText(copied ? QStringLiteral("已复制链接") : QStringLiteral("复制链接"));
}

void TransferSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the background is painted here; the children draw themselves on top of it.
    painter.fillRect(rect(), TransferStyle::sidebarBackground(palette()));
}

} // namespace tessarin
