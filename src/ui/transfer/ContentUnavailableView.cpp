/*
 * Builds a centred column of symbol, title and message, with a stretch above and one below so the
 * content sits in the vertical middle. The setters fill the labels afterwards, and addWidget slots
 * extra controls in just above the closing stretch. The message keeps the caller's text apart from
 * what its label shows, because the label gets the Wi-Fi hyphen swapped.
 */
#include "ui/transfer/ContentUnavailableView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessarin {

ContentUnavailableView::ContentUnavailableView(const Look& look, QWidget* parent)
    : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setSpacing(look.spacing);
    column_->setContentsMargins(look.margin, look.margin, look.margin, look.margin);
    // The top stretch: with the closing one it centres the column vertically, and addWidget relies
    // on the closing stretch staying the last item.
    column_->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("symbol"));
    TransferStyle::setSymbol(*symbol, look.symbol, look.symbolSize, look.symbolInk);
    symbol->setAlignment(Qt::AlignCenter);
    column_->addWidget(symbol, 0, Qt::AlignHCenter);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    TransferStyle::styleLabel(*title_, look.titleStyle, look.titleInk);
    title_->setAlignment(Qt::AlignCenter);
    column_->addWidget(title_, 0, Qt::AlignHCenter);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    TransferStyle::styleLabel(*message_, look.messageStyle, look.messageInk);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    // A fixed width gives setMessage a known width to ask heightForWidth about.
    message_->setFixedWidth(look.messageWidth);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column_->addWidget(message_, 0, Qt::AlignHCenter);
    column_->addStretch(1);
}

void ContentUnavailableView::setTitle(const QString& title) {
    title_->setText(title);
}

void ContentUnavailableView::setMessage(const QString& message) {
    // The text as given is kept so that message() returns it without the non-breaking hyphen.
    messageText_ = message;
    // "Wi-Fi" is one word: shown with a hyphen no line breaks at.
    message_->setText(
        QString(message).replace(QLatin1String("Wi-Fi"), QStringLiteral("Wi\u2011Fi")));
    // Hidden when empty, so the label takes no room in the column.
    message_->setVisible(!message.isEmpty());
    // A wrapping label in a centred column is not asked its height for its width.
    message_->setFixedHeight(message_->heightForWidth(message_->width()));
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

QString ContentUnavailableView::message() const {
    return messageText_;
}

// count() - 1 is the closing stretch: with symbol, title, message and both stretches count is 5,
// so the widget goes in at 4, after any earlier added widgets.
void ContentUnavailableView::addWidget(QWidget* widget) {
    // Before the closing stretch.
    column_->insertWidget(column_->count() - 1, widget, 0, Qt::AlignHCenter);
}

} // namespace tessarin
