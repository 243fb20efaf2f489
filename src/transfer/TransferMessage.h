#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

namespace tessarin {

// One entry of a transfer conversation: a text or a file, from a device or from this computer.
struct TransferMessage {
    // Who posted it: a device (with the name it had when it posted) or this computer.
    struct Sender {
        enum class Kind { mac, peer };
        Kind kind = Kind::mac;
        QString peerID;   // only for Kind::peer
        QString peerName; // only for Kind::peer

        static Sender mac() { return {}; }
        static Sender peer(QString id, QString name) {
            return {Kind::peer, std::move(id), std::move(name)};
        }
        bool isMac() const { return kind == Kind::mac; }
        friend bool operator==(const Sender&, const Sender&) = default;
    };

    // What was posted: the whole text, or the absolute path of a file on this computer.
    struct Payload {
        enum class Kind { text, file };
        Kind kind = Kind::text;
        QString text;     // only for Kind::text
        QString filePath; // only for Kind::file

        static Payload fromText(QString text) { return {Kind::text, std::move(text), {}}; }
        static Payload fromFile(QString path) { return {Kind::file, {}, std::move(path)}; }
        bool isText() const { return kind == Kind::text; }
        bool isFile() const { return kind == Kind::file; }
        friend bool operator==(const Payload&, const Payload&) = default;
    };

    QUuid id;
    qint64 seq = 0;
    Sender sender;
    Payload payload;
    // A text's one-line preview (at most 60 characters) or a file's name.
    QString name;
    // A text's UTF-8 length, or a file's size on disk when posted (0 when unreadable).
    qint64 size = 0;
    QDateTime date;

    // Extensions (lower case) of files shown and served as images.
    static const QSet<QString>& imageExtensions();
    bool isImage() const;

    friend bool operator==(const TransferMessage&, const TransferMessage&) = default;
};

} // namespace tessarin
