/*
 * Keeps one row per incoming transfer id. setFiles creates rows for new ids, refreshes every row's
 * status and bar, deletes the rows whose ids have gone, and hides the whole widget when nothing is
 * arriving. A row is a sender caption above a rounded ground holding icon, elided name, status
 * line and thin progress bar. rows_ maps each id to the row's widget and the two children updated
 * later.
 */
#include "ui/transfer/IncomingFiles.h"

#include "support/ByteCountFormat.h"
#include "ui/transfer/ElidedNameLabel.h"
#include "ui/transfer/TransferStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {

namespace {

using TransferStyle::Ink;
using TransferStyle::TextStyle;

constexpr int maxBubbleWidth = 320;
constexpr int nameWidth = 240;

// The ground of a file from a device, as the conversation draws one.
class PendingGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The path is inset half a pixel so the 1-pixel border lies on whole pixels; the border is the
    // primary ink at 8% alpha.
    void paintEvent(QPaintEvent*) override {
        QColor border = TransferStyle::primary(palette());
        border.setAlphaF(0.08);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(path, TransferStyle::controlBackground(palette()));
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
};

} // namespace

IncomingFiles::IncomingFiles(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("incomingFiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Hidden until setFiles gets a non-empty list.
    hide();
}

QString IncomingFiles::statusText(const TransferSession::Incoming& file) {
    // Integer percent, rounded down and clamped to 0–100: 450 of 1000 bytes gives 45, and an
    // unknown total of 0 or less shows 0.
    const qint64 percent =
        file.total > 0 ? std::clamp<qint64>(file.received * 100 / file.total, 0, 100) : 0;
    return QStringLiteral("接收中 %1% · %2").arg(percent).arg(ByteCountFormat::file(file.total));
}

IncomingFiles::Row IncomingFiles::makeRow(const TransferSession::Incoming& file) {
    Row row;
    row.widget = new QWidget(this);
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    line->addLayout(column);
    // The stretch after the column holds the bubble to the left; its width is capped at
    // maxBubbleWidth.
    line->addStretch(1);

    auto* sender = new QLabel(row.widget);
    TransferStyle::styleLabel(*sender, TextStyle::caption, Ink::secondary);
    sender->setText(file.peerName);
    column->addWidget(sender);

    auto* ground = new PendingGround(row.widget);
    ground->setMaximumWidth(maxBubbleWidth);
    auto* inside = new QVBoxLayout(ground);
    inside->setContentsMargins(10, 10, 10, 10);
    inside->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* icon = new QLabel(ground);
    TransferStyle::setSymbol(*icon, QStringLiteral("arrow.down.doc"), 22, Ink::accent);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedNameLabel(file.name, nameWidth, ground));
    row.status = new QLabel(ground);
    TransferStyle::styleLabel(*row.status, TextStyle::caption, Ink::secondary);
    texts->addWidget(row.status);
    top->addLayout(texts, 1);
    inside->addLayout(top);
    row.bar = new QProgressBar(ground);
    // A range of 1000 moves the bar in tenths of a percent, finer than the status text.
    row.bar->setRange(0, 1000);
    row.bar->setTextVisible(false);
    row.bar->setFixedHeight(4);
    inside->addWidget(row.bar);
    column->addWidget(ground);
    // Rows are appended in the order their ids first appear and keep their place after that.
    layout()->addWidget(row.widget);
    return row;
}

void IncomingFiles::setFiles(const QList<TransferSession::Incoming>& files) {
    QSet<quint64> present;
    for (const TransferSession::Incoming& file : files) {
        present.insert(file.id);
        auto found = rows_.find(file.id);
        // Sender and name are set only when the row is made; later changes to them under the same
        // id are not shown.
        if (found == rows_.end()) found = rows_.insert(file.id, makeRow(file));
        found->status->setText(statusText(file));
        // Per mille, clamped the same way as the percent: 450 of 1000 bytes gives 450.
        found->bar->setValue(
            file.total > 0 ? int(std::clamp<qint64>(file.received * 1000 / file.total, 0, 1000))
                           : 0);
    }
    // Removes the rows whose ids are no longer listed; erase returns the next iterator, so the
    // loop stays valid while it deletes.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting the row widget also deletes its status label and bar.
        delete it->widget;
        it = rows_.erase(it);
    }
    setVisible(!files.isEmpty());
}

} // namespace tessarin
