/*
 * Translates between clipboard offers in MIME terms and pasteboard-style items in both directions.
 * On the reading side, read data is gathered by MIME type, merge folds the answers of each request
 * into it, and snapshot maps the offered formats to entries, splitting a file URI list into one
 * item per file and keeping unknown formats by name only. A snapshot then tells which formats are
 * still to read, hands back the read bytes as content items, or answers lookups by item and type.
 * Writing goes the other way, offering each type under one or more MIME types and gathering every
 * file reference into one URI list.
 */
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
// The value of the password manager hint; a read value is compared after trimming, so a trailing
// newline still matches.
const QByteArray secretHint = QByteArrayLiteral("secret");

// The identifier of a MIME type whose bytes are kept as they are, or an empty string.
QString identifierFor(const QString& format) {
    // UTF8_STRING is the X11 text target; all three plain text forms map to one identifier, which
    // snapshot adds only once.
    if (format == mimeUtf8Text || format == mimeText || format == QLatin1String("UTF8_STRING"))
        return PT::plainText;
    if (format == mimeHtml) return PT::html;
    if (format == mimeRtf || format == mimeAppRtf) return PT::rtf;
    if (format == mimePng) return PT::png;
    if (format == mimeTiff) return PT::tiff;
    // Empty tells the caller the format is not kept byte for byte; URI lists and the marker are
    // handled apart.
    return {};
}

// The URIs of one text/uri-list, split by whether they name local files, each list in the offer's
// order.
struct UriList {
    QList<QByteArray> files;
    QList<QByteArray> others;
};

UriList parseUriList(const QByteArray& data) {
    UriList list;
    // Lines are split on LF and then trimmed, so CRLF line ends also work; lines starting with #
    // are comments and skipped.
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::TolerantMode);
        // Text without a scheme, such as a bare path like /tmp/a, is dropped.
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

// Exact, case-sensitive lookup in a fixed set built on first use.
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

// Types are listed in order of first appearance across the items, then the other types not yet
// listed, so plain text present in two items appears once.
QStringList Snapshot::types() const {
    QStringList all;
    for (const Item& item : items)
        for (const Entry& e : item)
            if (!all.contains(e.type)) all.append(e.type);
    for (const QString& type : otherTypes)
        if (!all.contains(type)) all.append(type);
    return all;
}

// Several identifiers can wait on one MIME type, as file and URL references both do on
// text/uri-list, so each format is asked for only once.
QStringList Snapshot::pendingFormats(const QSet<QString>& types) const {
    QStringList formats;
    for (const Item& item : items)
        for (const Entry& e : item)
            if (e.pending && types.contains(e.type) && !formats.contains(e.format))
                formats.append(e.format);
    return formats;
}

// Entries without bytes, pending or unreadable, are left out and an item left empty is dropped, so
// indices here can differ from those of items.
QList<ClipContent::Item> Snapshot::contents() const {
    QList<ClipContent::Item> all;
    for (const Item& item : items) {
        ClipContent::Item out;
        for (const Entry& e : item)
            if (e.data) out.append({e.type, *e.data});
        if (!out.isEmpty()) all.append(out);
    }
    return all;
}

// Content of our own: entries have no source format, already hold their bytes and are never
// pending.
Snapshot Snapshot::of(const QList<ClipContent::Item>& items) {
    Snapshot snapshot;
    for (const ClipContent::Item& item : items) {
        Item entries;
        for (const ClipContent::Representation& r : item)
            entries.append({r.type, QString(), r.data});
        snapshot.items.append(entries);
    }
    return snapshot;
}

QStringList Snapshot::itemTypes(int item) const {
    QStringList types;
    if (item < 0 || item >= items.size()) return types;
    for (const Entry& e : items[item])
        types.append(e.type);
    return types;
}

const Entry* Snapshot::find(int item, const QString& type) const {
    if (item < 0 || item >= items.size()) return nullptr;
    for (const Entry& e : items[item])
        if (e.type == type) return &e;
    return nullptr;
}

void Snapshot::add(const QString& type, const QByteArray& data) {
    // With no items yet, an empty first item is made so the bytes have somewhere to go.
    if (items.isEmpty()) items.append(Item{});
    items.first().append({type, QString(), data});
}

// Asked A and B, with only A answered and no limit crossed, into gets A's bytes and B as
// unreadable; after an exceeded read every unanswered format stays as it was, and an earlier
// answer is overwritten only by a new one.
void merge(ReadData& into, const QStringList& asked, const ReadData& read, bool exceeded) {
    for (const QString& format : asked) {
        if (read.contains(format))
            into.insert(format, read.value(format));
        else if (!exceeded)
            into.insert(format, std::nullopt); // no answer in time: unreadable
    }
}

// Only the password manager hint counts as a marker, and only when the offer lists it.
QStringList markerFormats(const QStringList& formats) {
    return formats.contains(PT::kdePasswordManagerHint) ? QStringList{PT::kdePasswordManagerHint}
                                                        : QStringList();
}

// Each identifier is added once through taken, the first format to claim it winning; an entry is
// pending while its format is absent from read, and one read as unreadable gets neither bytes nor
// the pending flag.
Snapshot snapshot(const QStringList& formats, const ReadData& read) {
    Snapshot snapshot;
    Item first;
    QList<Item> moreFiles;
    QSet<QString> taken;
    auto add = [&](const QString& type, const QString& format) {
        if (taken.contains(type)) return;
        taken.insert(type);
        Entry entry{type, format, std::nullopt, !read.contains(format)};
        if (!entry.pending) entry.data = read.value(format);
        first.append(entry);
    };

    // Formats are visited in the owner's order, which therefore decides the order of types in the
    // first item.
    for (const QString& format : formats) {
        if (isProtocolTarget(format)) continue;
        const QString id = identifierFor(format);
        // For an offer of text/plain followed by text/plain;charset=utf-8, the first visit already
        // adds plain text from the UTF-8 format and the second finds it taken.
        if (id == PT::plainText) {
            // The explicitly UTF-8 variant beats the others wherever it stands in the offer.
            add(id, formats.contains(mimeUtf8Text) ? mimeUtf8Text : format);
        } else if (!id.isEmpty()) {
            add(id, format);
        } else if (format == mimeUriList) {
            // Both references come from the same unread format, so pendingFormats asks for it once
            // and a later snapshot splits it properly.
            if (!read.contains(format)) {
                // Which of the two it holds shows only in its bytes.
                add(PT::fileURL, format);
                add(PT::url, format);
                continue;
            }
            // A list read as unreadable parses as empty and adds no entries.
            const UriList uris = parseUriList(read.value(format).value_or(QByteArray()));
            for (qsizetype i = 0; i < uris.files.size(); ++i) {
                // The first file joins the first item with the other types and each further file
                // becomes an item of its own: three file URIs give the first item plus two
                // single-entry items.
                if (i == 0) {
                    taken.insert(PT::fileURL);
                    first.append({PT::fileURL, format, uris.files[i]});
                } else {
                    moreFiles.append({{PT::fileURL, format, uris.files[i]}});
                }
            }
            // Only the first non-file URL is kept, and only if no URL entry exists yet.
            if (!uris.others.isEmpty() && !taken.contains(PT::url)) {
                taken.insert(PT::url);
                first.append({PT::url, format, uris.others.first()});
            }
        } else if (format == PT::kdePasswordManagerHint) {
            // The hint is kept as a type of its own; a trimmed value of secret also adds the
            // concealed marker with empty bytes, which write turns back into the hint.
            add(PT::kdePasswordManagerHint, format);
            const auto hint = read.value(format);
            if (hint && hint->trimmed() == secretHint && !taken.contains(PT::concealed)) {
                taken.insert(PT::concealed);
                first.append({PT::concealed, format, QByteArray()});
            }
        } else if (!snapshot.otherTypes.contains(format)) {
            snapshot.otherTypes.append(format);
        }
    }
    // An offer of nothing but unknown formats gives no items at all, only other types.
    if (!first.isEmpty()) snapshot.items.append(first);
    // Further file items follow the first item in the list's own order.
    snapshot.items.append(moreFiles);
    return snapshot;
}

// Every format but the protocol targets is read at once, so nothing in the resulting snapshot is
// pending.
Snapshot read(const QMimeData& offer) {
    const QStringList formats = offer.formats();
    ReadData data;
    for (const QString& format : formats)
        if (!isProtocolTarget(format)) data.insert(format, offer.data(format));
    return snapshot(formats, data);
}

// set keeps the first bytes given for each MIME type, so when several items carry plain text, the
// first item's text is the one offered.
std::unique_ptr<QMimeData> write(const QList<ClipContent::Item>& items) {
    auto offer = std::make_unique<QMimeData>();
    QList<QByteArray> files;
    QList<QByteArray> others;
    auto set = [&](const QString& format, const QByteArray& data) {
        if (!offer->hasFormat(format)) offer->setData(format, data);
    };
    for (const ClipContent::Item& item : items) {
        for (const ClipContent::Representation& r : item) {
            // Plain text and RTF are offered under both of their MIME names, for peers that know
            // only one of them.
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
                // Trimming drops stored line ends before the list is joined with CRLF; a blank
                // reference adds nothing but still leaves the placeholder, which is removed below
                // when no URI remains.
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
        // The GNOME list starts with the word copy and puts each file on a line of its own, with
        // no line end after the last.
        QByteArray copied = "copy";
        for (const QByteArray& uri : files)
            copied += '\n' + uri;
        offer->setData(mimeGnomeFiles, copied);
    }
    return offer;
}

} // namespace tessarin::ClipboardMime
