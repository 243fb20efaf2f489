// Clipboard MIME types in pasteboard terms, with the records of one offer that the X11 and
// Wayland readers share: its entries and snapshot, the limits of a read and its result.
#pragma once

#include "models/ClipContent.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QMimeData;

namespace tessarin::ClipboardMime {

// One type of one item: its identifier, the MIME type its bytes come from (empty for our
// own writes), and the bytes once they have been read.
struct Entry {
    QString type;
    QString format;
    std::optional<QByteArray> data;
    // Not read yet; an entry read and found unreadable has neither data nor this flag.
    bool pending = false;
};
using Item = QList<Entry>;

// What an X11 clipboard offer holds, in pasteboard terms: the mapped types as items, and
// every other offered type by name only (enough for the marker test).
struct Snapshot {
    QList<Item> items;
    QStringList otherTypes;

    // The item types followed by the other types, each once.
    QStringList types() const;
    // The MIME types still to read for these identifiers, each once.
    QStringList pendingFormats(const QSet<QString>& types) const;
    // The items with the bytes that have been read.
    QList<ClipContent::Item> contents() const;
    static Snapshot of(const QList<ClipContent::Item>& items);

    // One item's type identifiers in its own order; none for an item that does not exist.
    QStringList itemTypes(int item) const;
    // One type of one item, or nothing.
    const Entry* find(int item, const QString& type) const;
    // Adds bytes of our own under one type to the first item.
    void add(const QString& type, const QByteArray& data);
};

// The bytes read of an offer so far, by MIME type; a type present without bytes could
// not be read.
using ReadData = QHash<QString, std::optional<QByteArray>>;

// How long another program is waited for when it hands over its data: each answer at most
// `silence` without a byte, one request (all its types) at most `total`.
struct ReadLimits {
    std::chrono::milliseconds silence{1000};
    std::chrono::milliseconds total{5000};
};

// What one read of an offer brought.
struct ReadResult {
    // The bytes of the asked types; a type present without bytes could not be read.
    ReadData read;
    // The bytes went beyond the limit: reading stopped, the type that crossed it is absent.
    bool exceeded = false;
};

// Takes what a read of the `asked` MIME types brought into `into`: a type without an
// answer could not be read, unless the read stopped at its byte limit.
void merge(ReadData& into, const QStringList& asked, const ReadData& read, bool exceeded);

// The snapshot of an offer of these MIME types (in the owner's order) with what has been
// read of it. A text/uri-list of N file URIs gives N items once read (until then it may
// give file references or URLs); all other types go to the first item.
Snapshot snapshot(const QStringList& formats, const ReadData& read);
// Everything of an offer that is at hand in this process.
Snapshot read(const QMimeData& offer);

// The types that tell the offer's nature without being content, read with the type list.
QStringList markerFormats(const QStringList& formats);
// Bookkeeping of the X11 selection protocol and Qt's own image conversion, never content.
bool isProtocolTarget(const QString& format);

// The offer for these items: the MIME types of each type identifier, the file URLs of all
// items in one text/uri-list (and x-special/gnome-copied-files), the concealed marker as
// x-kde-passwordManagerHint=secret.
std::unique_ptr<QMimeData> write(const QList<ClipContent::Item>& items);

} // namespace tessarin::ClipboardMime
