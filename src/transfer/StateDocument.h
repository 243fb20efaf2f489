#pragma once

#include "transfer/TransferSession.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tessarin {

// The messages of the state document, encoded once: each message's entry, and its text, is
// encoded when the message first shows up and shared by every answer that carries it after.
// An answer is a list of these pieces, never one copy of the whole per poller. Used on the
// server thread only.
class StateDocument {
public:
    explicit StateDocument(QString hostName);

    // Brings the encoded messages up to `snapshot`.
    void update(const TransferSession::Snapshot& snapshot);
    qint64 revision() const { return revision_; }

    // A whole answer: `fields` (the opening brace and the members every answer has, without
    // a trailing comma), then, with `have`, every message, texts only above `have`.
    QList<QByteArray> body(const QByteArray& fields, std::optional<qint64> have) const;

private:
    struct Entry {
        QUuid id;
        qint64 seq = 0;
        QByteArray fields; // "{" and every member but the text, no closing brace
        QByteArray text;   // ',"text":"…"' for a text message
    };

    Entry encode(const TransferMessage& message) const;

    const QString hostName_;
    qint64 revision_ = -1;
    QList<Entry> entries_;
};

} // namespace tessarin
