#pragma once

#include "transfer/TransferSession.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tessarin {

// Files devices are sending right now, under the conversation: one pending bubble each, on
// the device's side, with the device's name, the file's name and how far it has come. A
// file leaves when it arrives (as a message) or fails.
class IncomingFiles : public QWidget {
public:
    explicit IncomingFiles(QWidget* parent = nullptr);

    void setFiles(const QList<TransferSession::Incoming>& files);
    // "接收中 45% · 12 MB", as the pending bubble shows it.
    static QString statusText(const TransferSession::Incoming& file);

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* status = nullptr;
        QProgressBar* bar = nullptr;
    };
    Row makeRow(const TransferSession::Incoming& file);

    QHash<quint64, Row> rows_;
};

} // namespace tessarin
