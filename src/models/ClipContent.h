#pragma once

#include "models/ClipKind.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace tessarin {

// One captured clipboard state: items in clipboard order, each an ordered list of typed
// byte strings. Immutable; derived values are computed on every access.
class ClipContent {
public:
    struct Representation {
        QString type;
        QByteArray data;
        friend bool operator==(const Representation&, const Representation&) = default;
    };
    using Item = QList<Representation>;

    // Contents larger than this are never captured; exactly this many bytes are.
    static constexpr qint64 maxTotalBytes = 10 * 1024 * 1024;

    explicit ClipContent(QList<Item> items) : items_(std::move(items)) {}

    const QList<Item>& items() const { return items_; }

    ClipKind kind() const;
    QString title() const;
    std::optional<QString> plainText() const;
    QList<QUrl> fileURLs() const;
    qint64 totalBytes() const;
    // SHA-256 over every (type, data) pair in order: 64 lowercase hex digits.
    QString fingerprint() const;
    // The data of the first representation of exactly this type.
    std::optional<QByteArray> representation(const QString& type) const;

    friend bool operator==(const ClipContent&, const ClipContent&) = default;

private:
    QList<Item> items_;
};

// "图片 W×H" for PNG or TIFF data that is whole, or "图片" when it is cut short or does not decode.
QString imageTitle(const QByteArray& data);

} // namespace tessarin
