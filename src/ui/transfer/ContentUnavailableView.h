#pragma once

#include "ui/transfer/TransferStyle.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tessarin {

// A centred column explaining why there is nothing to show: a symbol, a title and a message,
// optionally followed by controls the caller adds.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString symbol;
        int symbolSize = 32;
        TransferStyle::Ink symbolInk = TransferStyle::Ink::secondary;
        TransferStyle::TextStyle titleStyle = TransferStyle::TextStyle::headline;
        TransferStyle::Ink titleInk = TransferStyle::Ink::primary;
        TransferStyle::TextStyle messageStyle = TransferStyle::TextStyle::callout;
        TransferStyle::Ink messageInk = TransferStyle::Ink::secondary;
        // The message wraps within this width.
        int messageWidth = 420;
        int spacing = 10;
        int margin = 40;
    };

    ContentUnavailableView(const Look& look, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    QString title() const;
    QString message() const;
    // Appends a widget to the column, centred.
    void addWidget(QWidget* widget);

private:
    QVBoxLayout* column_;
    QLabel* title_;
    QLabel* message_;
    QString messageText_;
};

} // namespace tessarin
