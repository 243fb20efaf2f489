/*
 * Builds the transfer window's content as two stacked pages: the disabled panel, and an active
 * page with a toolbar over a second stack holding the failure panel, the chat pane and the offline
 * QR view. Every widget is built once in the constructor. After that, refresh() only chooses the
 * visible page and the visible toolbar buttons, reading the settings and the controller each time,
 * and it is connected to their change signals for that reason. refreshCountdown() rewrites the
 * countdown text on every change of the remaining time, but recolours it only when it crosses the
 * one-minute line. The first show activates the controller, and a palette change restyles every
 * inked label.
 */
#include "ui/transfer/TransferView.h"

#include "models/AppSettings.h"
#include "transfer/TransferController.h"
#include "ui/transfer/ColourEmoji.h"
#include "ui/transfer/ContentUnavailableView.h"
#include "ui/transfer/Divider.h"
#include "ui/transfer/OfflineQRView.h"
#include "ui/transfer/TransferChat.h"
#include "ui/transfer/TransferSidebar.h"
#include "ui/transfer/TransferStyle.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

#include <cmath>

namespace tessarin {

using TransferStyle::Ink;
using TransferStyle::TextStyle;
using Kind = TransferController::State::Kind;

TransferView::TransferView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), settings_(dependencies.settings), controller_(dependencies.controller),
      pasteboard_(dependencies.pasteboard), reveal_(std::move(dependencies.reveal)) {
    setObjectName(QStringLiteral("transferView"));
    // The floor is 780 × 560, taken from the header's constants.
    setMinimumSize(minimumWidth, minimumHeight);
    // Devices' texts and names are full of emoji.
    setFont(withColourEmoji(font()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    disabledPanel_ = buildDisabledPanel();
    active_ = buildActive();
    pages_->addWidget(disabledPanel_);
    pages_->addWidget(active_);
    layout->addWidget(pages_);

    // Return starts whichever start button is on screen; text fields keep their own Return.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // With the window context, the shortcut fires from any widget in the window, not only when
        // the view itself has focus.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The enable button lives inside the disabled panel and no member points to it, so it
            // is found by object name. Only one of the two buttons can be visible at a time,
            // because each sits on a different page of pages_. The first one that is visible and
            // enabled is clicked. If neither is, Return does nothing.
            for (QPushButton* button :
                 {findChild<QPushButton*>(QStringLiteral("enableAndStart")), startButton_}) {
                if (button && button->isVisible() && button->isEnabled()) {
                    button->click();
                    return;
                }
            }
        });
    }

    // A change of the setting or of the controller's state can change the page, so both redraw
    // everything.
    connect(&settings_, &AppSettings::enablesTransferChanged, this, &TransferView::refresh);
    connect(&controller_, &TransferController::stateChanged, this, &TransferView::refresh);
    // The remaining time only moves the countdown, so it skips the page selection in refresh().
    connect(&controller_, &TransferController::remainingChanged, this,
            &TransferView::refreshCountdown);
    // Draws once before any signal arrives, so the right page shows from the start.
    refresh();
}

QString TransferView::countdownText(double remaining) {
    // Negative times clamp to 0 and fractions are dropped. For example, 599.7 gives 599, which is
    // 9 min 59 s and reads "9:59 后失效". The value 75 gives "1:15", and -3 gives "0:00". Minutes are
    // not padded and do not wrap, so 3600 gives "60:00".
    const auto whole = qint64(std::floor(std::max(0.0, remaining)));
    return QStringLiteral("%1:%2 后失效").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QWidget* TransferView::buildDisabledPanel() {
    ContentUnavailableView::Look look;
    look.symbol = QStringLiteral("wifi.slash");
    look.symbolSize = 40;
    look.symbolInk = Ink::secondary;
    look.titleStyle = TextStyle::title3;
    look.titleInk = Ink::primary;
    look.messageStyle = TextStyle::callout;
    look.messageInk = Ink::secondary;
    look.messageWidth = 420;
    look.spacing = 16;
    auto* panel = new ContentUnavailableView(look, this);
    panel->setObjectName(QStringLiteral("disabledPanel"));
    panel->setTitle(QStringLiteral("跨设备传输未启用"));
    panel->setMessage(QStringLiteral(
        "开启后，手机和其他电脑扫码就能和这台电脑互发文字和文件。只在传输窗口打开的这段时间"
        "监听，关闭窗口立即停止，不经过任何服务器。"));
    auto* enable = new QPushButton(QStringLiteral("启用并开始"), panel);
    enable->setObjectName(QStringLiteral("enableAndStart"));
    enable->setDefault(true);
    // Turning the setting on emits enablesTransferChanged, and refresh() then switches to the
    // active page. Only after that is the controller activated.
    connect(enable, &QPushButton::clicked, this, [this] {
        settings_.setEnablesTransfer(true);
        controller_.activate();
    });
    panel->addWidget(enable);
    return panel;
}

QWidget* TransferView::buildActive() {
    auto* active = new QWidget(this);
    auto* column = new QVBoxLayout(active);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(new Divider(Qt::Horizontal, active));

    // The stack holds the failure panel, the chat pane and the offline view. refresh() picks among
    // them by widget, not by index.
    content_ = new QStackedWidget(active);
    ContentUnavailableView::Look look;
    look.symbol = QStringLiteral("exclamationmark.triangle");
    look.symbolSize = 32;
    look.symbolInk = Ink::orange;
    look.titleStyle = TextStyle::headline;
    look.titleInk = Ink::primary;
    look.messageStyle = TextStyle::callout;
    look.messageInk = Ink::secondary;
    // Only the title is fixed here. refresh() fills the message from the controller's failed state
    // each time.
    failurePanel_ = new ContentUnavailableView(look, content_);
    failurePanel_->setObjectName(QStringLiteral("failurePanel"));
    failurePanel_->setTitle(QStringLiteral("无法开始传输"));
    content_->addWidget(failurePanel_);

    chatPane_ = new QWidget(content_);
    chatPane_->setObjectName(QStringLiteral("chatPane"));
    auto* row = new QHBoxLayout(chatPane_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new TransferSidebar(controller_, pasteboard_, chatPane_));
    row->addWidget(new Divider(Qt::Vertical, chatPane_));
    // The stretch of 1 gives the chat all the width the sidebar and divider leave over.
    row->addWidget(new TransferChat(controller_, reveal_, chatPane_), 1);
    content_->addWidget(chatPane_);

    offline_ = new OfflineQRView(controller_, pasteboard_, content_);
    content_->addWidget(offline_);
    column->addWidget(content_, 1);
    return active;
}

QWidget* TransferView::buildToolbar() {
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    // The mode switch: two segments side by side, one always chosen.
    auto* segments = new QWidget(toolbar);
    segments->setObjectName(QStringLiteral("modeSwitch"));
    // The two Expanding segments share these 200 pixels equally.
    segments->setFixedWidth(200);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    modes_ = new QButtonGroup(segments);
    modes_->setExclusive(true);
    const std::pair<Mode, QString> labels[] = {{Mode::chat, QStringLiteral("对话")},
                                               {Mode::offline, QStringLiteral("离线二维码")}};
    for (const auto& [mode, label] : labels) {
        auto* segment = new QPushButton(label, segments);
        segment->setCheckable(true);
        // The first check comes from mode_, which is chat unless setMode ran earlier.
        segment->setChecked(mode == mode_);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button id is the Mode's integer value. That lets idClicked map back with Mode(id),
        // and lets setMode() find the segment with button(int(mode)).
        modes_->addButton(segment, int(mode));
        segmentRow->addWidget(segment);
    }
    // idClicked comes only from the user's clicks, not from setChecked, so setMode() checking a
    // segment does not call itself again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(Mode(id)); });
    row->addWidget(segments);
    row->addStretch(1);

    countdown_ = new QWidget(toolbar);
    countdown_->setObjectName(QStringLiteral("countdown"));
    auto* countdownRow = new QHBoxLayout(countdown_);
    countdownRow->setContentsMargins(0, 0, 0, 0);
    countdownRow->setSpacing(4);
    countdownIcon_ = new QLabel(countdown_);
    countdownRow->addWidget(countdownIcon_);
    countdownText_ = new QLabel(countdown_);
    countdownText_->setObjectName(QStringLiteral("countdownText"));
    countdownText_->setFont(TransferStyle::font(TextStyle::callout, countdownText_->font()));
    countdownRow->addWidget(countdownText_);
    row->addWidget(countdown_);

    stopButton_ = new QPushButton(QStringLiteral("结束会话"), toolbar);
    stopButton_->setObjectName(QStringLiteral("stopSession"));
    connect(stopButton_, &QPushButton::clicked, &controller_, &TransferController::stop);
    row->addWidget(stopButton_);
    newButton_ = new QPushButton(QStringLiteral("新会话"), toolbar);
    newButton_->setObjectName(QStringLiteral("newSession"));
    newButton_->setToolTip(QStringLiteral("生成新的链接和二维码，旧链接立即失效，对话清空"));
    // Starting while a session runs replaces it, which is what the tool tip promises. The new
    // button is shown only while a session runs, and the start button only when none does.
    connect(newButton_, &QPushButton::clicked, &controller_, &TransferController::start);
    row->addWidget(newButton_);
    startButton_ = new QPushButton(QStringLiteral("开始会话"), toolbar);
    startButton_->setObjectName(QStringLiteral("startSession"));
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, &controller_, &TransferController::start);
    row->addWidget(startButton_);
    return toolbar;
}

void TransferView::setMode(Mode mode) {
    mode_ = mode;
    // A call from code rather than a click must move the check itself. The exclusive group then
    // unchecks the other segment.
    if (QAbstractButton* segment = modes_->button(int(mode))) segment->setChecked(true);
    refresh();
}

void TransferView::refresh() {
    // Returns before touching the toolbar. The active page's widgets keep their last state until
    // transfer is enabled again.
    if (!settings_.enablesTransfer()) {
        pages_->setCurrentWidget(disabledPanel_);
        return;
    }
    pages_->setCurrentWidget(active_);
    const TransferController::State& state = controller_.state();
    // Only Kind::running counts as a session. Every other state shows just the start button.
    const bool running = state.kind() == Kind::running;
    countdown_->setVisible(running);
    stopButton_->setVisible(running);
    newButton_->setVisible(running);
    startButton_->setVisible(!running);
    // Why no session could start stays in sight, in either mode, until one starts.
    if (state.kind() == Kind::failed) {
        failurePanel_->setMessage(state.message());
        content_->setCurrentWidget(failurePanel_);
    } else {
        content_->setCurrentWidget(mode_ == Mode::chat ? chatPane_
                                                       : static_cast<QWidget*>(offline_));
    }
    // Runs in every state, so the hidden countdown is already current when a session starts.
    refreshCountdown();
}

void TransferView::refreshCountdown() {
    const double remaining = controller_.remaining();
    countdownText_->setText(countdownText(remaining));
    // The boundary is strict: 60.0 seconds stays secondary, and 59.9 turns orange.
    const Ink ink = countdownIsUrgent(remaining) ? Ink::orange : Ink::secondary;
    // countdownInk_ starts empty, so the first call always paints. After that, the label and clock
    // are repainted only when the urgency flips, not once per tick.
    if (ink == countdownInk_) return;
    countdownInk_ = ink;
    TransferStyle::setInk(*countdownText_, ink);
    // The clock symbol, 13 pixels square, takes the same ink as the text, so both turn orange
    // together.
    TransferStyle::setSymbol(*countdownIcon_, QStringLiteral("clock"), 13, ink);
}

void TransferView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme switched while the window is open shows at once.
    if (event->type() == QEvent::PaletteChange) TransferStyle::restyle(*this);
}

void TransferView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show activates the controller. Hiding and showing the window again does not
    // call activate() a second time.
    if (activated_) return;
    activated_ = true;
    controller_.activate();
}

} // namespace tessarin
