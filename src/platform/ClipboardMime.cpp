#include "platform/ClipboardMime.h"

#include "models/PasteboardType.h"

#include <QMimeData>
#include <QSet>
#include <QUrl>

namespace tessarin::ClipboardMime {

namespace {

namespace PT = PasteboardType;

const QString mimeUtf8Text = QStringLiteral("text/plain;charset=utf-8");
const QString mimeText = QStringLiteral("text/plain");
const QString mimeHtml = QStringLiteral("text/html");
const QString mimeRtf = QStringLiteral("text/rtf");
const QString mimeAppRtf = QStringLiteral("application/rtf");
const QString mimePng = QStringLiteral("image/png");
const QString mimeTiff = QStringLiteral("image/tiff");
const QString mimeUriList = QStringLiteral("text/uri-list");
const QString mimeGnomeFiles = QStringLiteral("x-special/gnome-copied-files");
const QByteArray secretHint = QByteArrayLiteral("secret");

// Bookkeeping of the X11 selection protocol and Qt's own image conversion, never content.
bool isProtocolTarget(const QString& format) {
    static const QSet<QString> targets{
        QStringLiteral("TARGETS"),
        QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("application/x-qt-image"),
    };
    return targets.contains(format);
}

// The identifier of a MIME type whose bytes are kept as they are, or an empty string.
QString identifierFor(const QString& format) {
    if (format == mimeUtf8Text || format == mimeText || format == QLatin1String("UTF8_STRING"))
        return PT::plainText;
    if (format == mimeHtml) return PT::html;
    if (format == mimeRtf || format == mimeAppRtf) return PT::rtf;
    if (format == mimePng) return PT::png;
    if (format == mimeTiff) return PT::tiff;
    return {};
}

struct UriList {
    QList<QByteArray> files;
    QList<QByteArray> others;
};

UriList parseUriList(const QByteArray& data) {
    UriList list;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::TolerantMode);
        if (!url.isValid() || url.scheme().isEmpty()) continue;
        // Stored in encoded form, so every reader parses it back the same way.
        const QByteArray encoded = url.toEncoded();
        if (url.isLocalFile())
            list.files.append(encoded);
        else
            list.others.append(encoded);
    }
    return list;
}

} // namespace

QStringList Snapshot::types() const {
    QStringList all;
    for (const ClipContent::Item& item : items)
        for (const ClipContent::Representation& r : item)
            if (!all.contains(r.type)) all.append(r.type);
    for (const QString& type : otherTypes)
        if (!all.contains(type)) all.append(type);
    return all;
}

Snapshot read(const QMimeData& offer) {
    Snapshot snapshot;
    const QStringList formats = offer.formats();
    ClipContent::Item first;
    QList<ClipContent::Item> moreFiles;
    QSet<QString> taken;
    auto add = [&](const QString& type, const QByteArray& data) {
        if (taken.contains(type)) return;
        taken.insert(type);
        first.append({type, data});
    };

    for (const QString& format : formats) {
        if (isProtocolTarget(format)) continue;
        const QString id = identifierFor(format);
        if (id == PT::plainText) {
            if (taken.contains(id)) continue;
            // The explicitly UTF-8 variant beats the others wherever it stands in the offer.
            add(id, offer.data(formats.contains(mimeUtf8Text) ? mimeUtf8Text : format));
        } else if (!id.isEmpty()) {
            if (!taken.contains(id)) add(id, offer.data(format));
        } else if (format == mimeUriList) {
            const UriList uris = parseUriList(offer.data(format));
            for (qsizetype i = 0; i < uris.files.size(); ++i) {
                if (i == 0)
                    add(PT::fileURL, uris.files[i]);
                else
                    moreFiles.append({{PT::fileURL, uris.files[i]}});
            }
            if (!uris.others.isEmpty()) add(PT::url, uris.others.first());
        } else if (format == PT::kdePasswordManagerHint) {
            const QByteArray hint = offer.data(format);
            add(PT::kdePasswordManagerHint, hint);
            if (hint.trimmed() == secretHint) add(PT::concealed, QByteArray());
        } else if (!snapshot.otherTypes.contains(format)) {
            snapshot.otherTypes.append(format);
        }
    }
    if (!first.isEmpty()) snapshot.items.append(first);
    snapshot.items.append(moreFiles);
    return snapshot;
}

std::unique_ptr<QMimeData> write(const QList<ClipContent::Item>& items) {
    auto offer = std::make_unique<QMimeData>();
    QList<QByteArray> files;
    QList<QByteArray> others;
    auto set = [&](const QString& format, const QByteArray& data) {
        if (!offer->hasFormat(format)) offer->setData(format, data);
    };
    for (const ClipContent::Item& item : items) {
        for (const ClipContent::Representation& r : item) {
            if (r.type == PT::plainText) {
                set(mimeUtf8Text, r.data);
                set(mimeText, r.data);
            } else if (r.type == PT::html) {
                set(mimeHtml, r.data);
            } else if (r.type == PT::rtf) {
                set(mimeRtf, r.data);
                set(mimeAppRtf, r.data);
            } else if (r.type == PT::png) {
                set(mimePng, r.data);
            } else if (r.type == PT::tiff) {
                set(mimeTiff, r.data);
            } else if (r.type == PT::fileURL) {
                // Placeholders keep the list where the first reference stands; filled below.
                set(mimeUriList, {});
                set(mimeGnomeFiles, {});
                if (!r.data.trimmed().isEmpty()) files.append(r.data.trimmed());
            } else if (r.type == PT::url) {
                set(mimeUriList, {});
                if (!r.data.trimmed().isEmpty()) others.append(r.data.trimmed());
            } else if (r.type == PT::concealed) {
                set(PT::kdePasswordManagerHint, secretHint);
            } else if (!isProtocolTarget(r.type) && !r.type.isEmpty()) {
                // Anything else is offered under its own name for peers that know it.
                set(r.type, r.data);
            }
        }
    }
    if (files.isEmpty() && others.isEmpty()) {
        offer->removeFormat(mimeUriList);
    } else {
        QByteArray list;
        for (const QByteArray& uri : files + others)
            list += uri + "\r\n";
        offer->setData(mimeUriList, list);
    }
    if (files.isEmpty()) {
        offer->removeFormat(mimeGnomeFiles);
    } else {
        QByteArray copied = "copy";
        for (const QByteArray& uri : files)
            copied += '\n' + uri;
        offer->setData(mimeGnomeFiles, copied);
    }
    return offer;
}

} // namespace tessarin::ClipboardMime
