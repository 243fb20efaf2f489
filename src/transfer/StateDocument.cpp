/*
 * Encodes the session's messages into JSON pieces once, and builds each state answer as a list of
 * those shared pieces. update() reuses the entry of any message id it has seen and encodes only
 * new messages. It does no work when the snapshot's revision is unchanged. Each entry stops short
 * of its closing brace, so body() can close it either with the text or with a bare brace.
 */
#include "transfer/StateDocument.h"

#include "transfer/JsonText.h"

#include <QHash>

namespace tessarin {

namespace {

// Each member is written with a leading comma, so the object must already hold a first member;
// encode() writes the id first for this reason.
void appendMember(QByteArray& out, const char* name, QStringView value) {
    out += ",\"";
    out += name;
    out += "\":";
    JsonText::appendString(out, value);
}

void appendMember(QByteArray& out, const char* name, qint64 value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += QByteArray::number(value);
}

} // namespace

StateDocument::StateDocument(QString hostName) : hostName_(std::move(hostName)) {}

StateDocument::Entry StateDocument::encode(const TransferMessage& message) const {
    Entry entry;
    entry.id = message.id;
    entry.seq = message.seq;
    const bool isText = message.payload.isText();
    QByteArray& out = entry.fields;
    out += "{\"id\":\"";
    out += message.id.toString(QUuid::WithoutBraces).toUpper().toLatin1();
    out += '"';
    appendMember(out, "seq", message.seq);
    appendMember(out, "kind", isText ? u"text" : u"file");
    appendMember(out, "name", message.name);
    appendMember(out, "size", message.size);
    appendMember(out, "time", message.date.toMSecsSinceEpoch());
    out += ",\"image\":";
    out += message.isImage() ? "true" : "false";
    appendMember(out, "from", message.sender.isMac() ? u"mac" : QStringView(message.sender.peerID));
    appendMember(out, "fromName",
                 message.sender.isMac() ? QStringView(hostName_)
                                        : QStringView(message.sender.peerName));
    if (isText) {
        entry.text = ",\"text\":";
        JsonText::appendString(entry.text, message.payload.text);
        entry.text += '}';
    }
    return entry;
}

void StateDocument::update(const TransferSession::Snapshot& snapshot) {
    // revision_ starts at -1, so the first snapshot with any other revision is encoded.
    if (snapshot.revision == revision_) return;
    QHash<QUuid, qsizetype> known;
    known.reserve(entries_.size());
    for (qsizetype i = 0; i < entries_.size(); ++i)
        known.insert(entries_[i].id, i);
    QList<Entry> next;
    next.reserve(snapshot.messages.size());
    for (const TransferMessage& message : snapshot.messages) {
        const auto found = known.constFind(message.id);
        // The order follows the snapshot, entries of messages no longer listed drop out, and a
        // known id keeps its earlier encoding.
        next.append(found != known.cend() ? entries_[*found] : encode(message));
    }
    entries_ = std::move(next);
    revision_ = snapshot.revision;
}

QList<QByteArray> StateDocument::body(const QByteArray& fields, std::optional<qint64> have) const {
    static const QByteArray comma(","), close("}"), end("]}"), noMessages("}");
    QList<QByteArray> parts;
    // Without `have`, the answer is only `fields` closed by a brace, with no messages member.
    if (!have) {
        parts.append(fields + noMessages);
        return parts;
    }
    parts.reserve(2 + entries_.size() * 3);
    parts.append(fields + ",\"messages\":[");
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (i > 0) parts.append(comma);
        parts.append(entry.fields);
        // Example: with have = 5, a text message of seq 6 gets its text and brace, while one of
        // seq 5 gets only the brace.
        parts.append(!entry.text.isEmpty() && entry.seq > *have ? entry.text : close);
    }
    parts.append(end);
    return parts;
}

} // namespace tessarin
