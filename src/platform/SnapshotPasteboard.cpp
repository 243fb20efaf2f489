#include "platform/SnapshotPasteboard.h"

namespace tessarin {

namespace PT = PasteboardType;

SnapshotPasteboard::SnapshotPasteboard(QObject* parent) : QObject(parent) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &SnapshotPasteboard::flush);
}

void SnapshotPasteboard::offerComing(bool isChange) {
    // Any other copy, also one made in a window of ours, is newer than what we still meant
    // to publish. Two copies before the first is learnt count once.
    flushTimer_.stop();
    offerPending_ = true;
    changeAwaited_ = changeAwaited_ || isChange;
}

void SnapshotPasteboard::offerLearnt() {
    offerPending_ = false;
    if (!changeAwaited_) return;
    changeAwaited_ = false;
    ++changeCount_;
    notifyLater();
}

void SnapshotPasteboard::showOffer(const QStringList& formats,
                                   const ClipboardMime::ReadData& read) {
    formats_ = formats;
    read_ = read;
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
}

void SnapshotPasteboard::showOffer(const ClipboardMime::Snapshot& snapshot) {
    formats_.clear();
    read_.clear();
    snapshot_ = snapshot;
}

QStringList SnapshotPasteboard::types() {
    // The state the change count stands for; a newer one under way is told when it arrives.
    return snapshot_.types();
}

int SnapshotPasteboard::itemCount() {
    ensureItems();
    return int(snapshot_.items.size());
}

QStringList SnapshotPasteboard::itemTypes(int item) {
    ensureItems();
    return snapshot_.itemTypes(item);
}

std::optional<QByteArray> SnapshotPasteboard::itemData(int item, const QString& type) {
    ensureItems();
    const ClipboardMime::Entry* entry = snapshot_.find(item, type);
    if (entry && entry->pending) {
        readNow({entry->format});
        entry = snapshot_.find(item, type);
    }
    return entry ? entry->data : std::nullopt;
}

void SnapshotPasteboard::fetch(const QSet<QString>& types, qint64 byteLimit,
                               std::function<void(bool withinLimit)> done) {
    // A newer copy is under way: this state is moot, and the newer one is told of later.
    if (offerPending_) return;
    const QStringList formats = pendingFormats(types);
    if (formats.isEmpty()) {
        done(true);
        return;
    }
    const qint64 count = changeCount_;
    readOffer(formats, byteLimit, [this, count, formats, done](const ReadResult& result) {
        if (count != changeCount_ || offerPending_) return;
        store(formats, result);
        done(!result.exceeded);
    });
}

void SnapshotPasteboard::ensureItems() {
    if (offerPending_) learnOfferNow();
    // A list of URIs becomes as many items as it holds files.
    readNow(pendingFormats({PT::fileURL, PT::url}));
}

QStringList SnapshotPasteboard::pendingFormats(const QSet<QString>& types) const {
    // Types left unread from an offer we have since written over have nobody to ask.
    return formats_.isEmpty() ? QStringList() : snapshot_.pendingFormats(types);
}

void SnapshotPasteboard::readNow(const QStringList& formats) {
    if (formats.isEmpty() || formats_.isEmpty()) return;
    store(formats, readOfferNow(formats));
}

void SnapshotPasteboard::store(const QStringList& asked, const ReadResult& result) {
    ClipboardMime::merge(read_, asked, result.read, result.exceeded);
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
}

void SnapshotPasteboard::ownChange() {
    // Whatever another program offered before is gone from our view.
    dropOffer();
    offerPending_ = false;
    changeAwaited_ = false;
    formats_.clear();
    read_.clear();
    snapshot_.otherTypes.clear();
    ++changeCount_;
    flushTimer_.start();
    notifyLater();
}

void SnapshotPasteboard::clearContents() {
    snapshot_.items.clear();
    ownChange();
}

void SnapshotPasteboard::setString(const QString& string, const QString& type) {
    snapshot_.add(type, string.toUtf8());
    ownChange();
}

void SnapshotPasteboard::writeItems(const QList<ClipContent::Item>& items) {
    snapshot_.items.append(ClipboardMime::Snapshot::of(items).items);
    ownChange();
}

void SnapshotPasteboard::flush() {
    flushTimer_.stop();
    publish(snapshot_.contents());
}

void SnapshotPasteboard::notifyLater() {
    // After the event loop turns: a writer marks its own write as seen first.
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        notifyPending_ = false;
        changed();
    });
}

} // namespace tessarin
