/*
 * Answers questions about a clipboard entry held as items of typed representations: the bytes for
 * a type, its text, its file references, its kind, a title for it, its size and a content hash.
 * The result of kind decides which title path runs; file references take precedence over images,
 * and images over rich text and text. Image titles come from the image header, after the image has
 * been checked for completeness. fingerprint hashes every type name and its bytes in order, so
 * identical content gives identical strings.
 */
#include "models/ClipContent.h"

#include "models/PasteboardType.h"
#include "models/TextPreview.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <cstring>
#include <openssl/evp.h>

#include <memory>

namespace tessarin {

// Items and their representations are searched in order, so when several items carry the type, the
// first one's bytes win.
std::optional<QByteArray> ClipContent::representation(const QString& type) const {
    for (const Item& item : items_) {
        for (const Representation& r : item) {
            if (r.type == type) return r.data;
        }
    }
    return std::nullopt;
}

std::optional<QString> ClipContent::plainText() const {
    if (auto data = representation(PasteboardType::plainText)) return QString::fromUtf8(*data);
    return std::nullopt;
}

// Each item contributes at most its first fileURL representation, and only when it parses strictly
// and has a scheme; if that first reference is invalid, no later one in the same item is tried.
QList<QUrl> ClipContent::fileURLs() const {
    QList<QUrl> urls;
    for (const Item& item : items_) {
        for (const Representation& r : item) {
            if (r.type != PasteboardType::fileURL) continue;
            const QString string = QString::fromUtf8(r.data);
            QUrl url(string, QUrl::StrictMode);
            if (!string.isEmpty() && url.isValid() && !url.scheme().isEmpty()) urls.append(url);
            break; // only the first file reference of an item counts
        }
    }
    return urls;
}

// Precedence: any valid file URL makes a file. Without plain text, PNG or TIFF makes an image and
// anything else rich text. With plain text, any RTF, RTFD or HTML representation makes rich text,
// and otherwise it is text.
ClipKind ClipContent::kind() const {
    if (!fileURLs().isEmpty()) return ClipKind::file;
    // Only whether there is text matters here; decoding it would cost a pass over the bytes.
    if (!representation(PasteboardType::plainText)) {
        if (representation(PasteboardType::png) || representation(PasteboardType::tiff))
            return ClipKind::image;
        return ClipKind::richText;
    }
    for (const Item& item : items_) {
        for (const Representation& r : item) {
            if (r.type == PasteboardType::rtf || r.type == PasteboardType::rtfd ||
                r.type == PasteboardType::html)
                return ClipKind::richText;
        }
    }
    return ClipKind::text;
}

namespace {

// Whether PNG bytes run whole up to their end chunk: a truncated image keeps an intact header
// that would still give its size. Walking the chunks costs nothing next to decoding.
bool isCompletePng(const QByteArray& data) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature)) return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    qsizetype at = signature.size();
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC: 12 bytes
    // plus the length. A length running past the end returns false, and IEND counts as soon as its
    // 12 bytes fit, without any CRC check.
    while (data.size() - at >= 12) {
        const quint64 length = (quint64(bytes[at]) << 24) | (quint64(bytes[at + 1]) << 16) |
                               (quint64(bytes[at + 2]) << 8) | quint64(bytes[at + 3]);
        if (length > quint64(data.size() - at - 12)) return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
        at += 12 + qsizetype(length);
    }
    return false;
}

} // namespace

QString imageTitle(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size;
    if (reader.format() == "png") {
        // The header gives the size; the chunk walk tells whether the pixels are all there.
        if (isCompletePng(data)) size = reader.size();
    } else {
        // Other formats are rare on the clipboard: only a full decode proves them whole.
        size = reader.read().size();
    }
    // An invalid or zero-area size gives the bare title; otherwise the width and height follow,
    // joined by a multiplication sign, for example 1920 and 1080.
    if (!size.isValid() || size.isEmpty()) return QStringLiteral("图片");
    return QStringLiteral("图片 %1\u00D7%2").arg(size.width()).arg(size.height());
}

QString ClipContent::title() const {
    switch (kind()) {
    case ClipKind::text:
    case ClipKind::richText:
        if (auto text = plainText()) return TextPreview::singleLine(*text, 200);
        // Rich text with no plain-text representation gets a fixed title.
        return QStringLiteral("富文本");
    case ClipKind::image: {
        auto data = representation(PasteboardType::png);
        if (!data) data = representation(PasteboardType::tiff);
        if (!data) return QStringLiteral("图片");
        return imageTitle(*data);
    }
    case ClipKind::file: {
        QStringList names;
        for (const QUrl& url : fileURLs()) {
            // Trailing slashes are chopped so that a directory reference "/a/b/" is named b rather
            // than by an empty string; a lone "/" is kept.
            QString path = url.path();
            while (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            names.append(QFileInfo(path).fileName());
        }
        return names.join(QStringLiteral(", "));
    }
    }
    // Reached only when kind() returns a value none of the cases names.
    return {};
}

// Counts representation bytes only, not type names.
qint64 ClipContent::totalBytes() const {
    qint64 total = 0;
    for (const Item& item : items_) {
        for (const Representation& r : item)
            total += r.data.size();
    }
    return total;
}

// Each type name's UTF-8 bytes are hashed before its data, item by item, so reordered
// representations give a different fingerprint. SHA-256 yields 32 bytes, which are returned as 64
// lowercase hex characters.
QString ClipContent::fingerprint() const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (const Item& item : items_) {
        for (const Representation& r : item) {
            const QByteArray type = r.type.toUtf8();
            EVP_DigestUpdate(ctx.get(), type.constData(), size_t(type.size()));
            EVP_DigestUpdate(ctx.get(), r.data.constData(), size_t(r.data.size()));
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace tessarin
