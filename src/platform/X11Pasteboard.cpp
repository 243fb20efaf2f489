#include "platform/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessarin {

namespace PT = PasteboardType;
using Result = X11SelectionReader::Result;

X11Pasteboard::X11Pasteboard(QClipboard* clipboard, QObject* parent, X11SelectionLimits limits)
    : QObject(parent), clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()),
      reader_(limits) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &X11Pasteboard::flush);
    connect(clipboard_, &QClipboard::dataChanged, this, &X11Pasteboard::onClipboardChanged);
    // What is there now is the starting state: learnt like a change, but not counted.
    takeOffer(false);
}

X11Pasteboard::~X11Pasteboard() {
    if (flushTimer_.isActive()) flush();
}

void X11Pasteboard::onClipboardChanged() {
    // Our own offer: counted when it was written. Qt tells of it synchronously while we
    // publish, and may tell again later.
    if (publishing_) return;
    if (published_ && clipboard_->mimeData(QClipboard::Clipboard) == published_.data()) return;
    // Any other copy, also one made in a window of ours, is newer than what we still meant
    // to publish.
    flushTimer_.stop();
    takeOffer(true);
}

void X11Pasteboard::takeOffer(bool isChange) {
    reader_.cancelPending();
    formats_.clear();
    read_.clear();
    if (clipboard_->ownsClipboard() || !reader_.isValid()) {
        // A copy made in one of our own windows (or, away from X11, any copy): at hand.
        formatsPending_ = false;
        pendingIsChange_ = false;
        const QMimeData* offer = clipboard_->mimeData(QClipboard::Clipboard);
        snapshot_ = offer ? ClipboardMime::read(*offer) : ClipboardMime::Snapshot();
        if (isChange) {
            ++changeCount_;
            notifyLater();
        }
        return;
    }
    // Another program's: what it offers is learnt off this thread, and the change counts
    // once that is known. Two copies before then count once.
    formatsPending_ = true;
    pendingIsChange_ = pendingIsChange_ || isChange;
    const quint64 request = ++formatsRequest_;
    reader_.readFormats([this, request](const Result& result) {
        if (request == formatsRequest_) takeFormats(result);
    });
}

void X11Pasteboard::takeFormats(const Result& result) {
    formatsPending_ = false;
    formats_ = result.formats;
    read_ = result.read;
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
    if (pendingIsChange_) {
        pendingIsChange_ = false;
        ++changeCount_;
        notifyLater();
    }
}

void X11Pasteboard::store(const QStringList& asked, const Result& result) {
    ClipboardMime::merge(read_, asked, result.read, result.exceeded);
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
}

void X11Pasteboard::ensureFormats() {
    if (!formatsPending_) return;
    ++formatsRequest_; // the answer under way is replaced by this one
    takeFormats(reader_.readFormatsNow());
}

void X11Pasteboard::readNow(const QStringList& formats) {
    if (formats.isEmpty()) return;
    store(formats, reader_.readDataNow(formats));
}

void X11Pasteboard::ensureItems() {
    ensureFormats();
    // A list of URIs becomes as many items as it holds files.
    readNow(snapshot_.pendingFormats({PT::fileURL, PT::url}));
}

QStringList X11Pasteboard::types() {
    // The state the change count stands for; a newer one under way is told when it arrives.
    return snapshot_.types();
}

int X11Pasteboard::itemCount() {
    ensureItems();
    return int(snapshot_.items.size());
}

QStringList X11Pasteboard::itemTypes(int item) {
    ensureItems();
    return snapshot_.itemTypes(item);
}

std::optional<QByteArray> X11Pasteboard::itemData(int item, const QString& type) {
    ensureItems();
    const ClipboardMime::Entry* entry = snapshot_.find(item, type);
    if (entry && entry->pending) {
        readNow({entry->format});
        entry = snapshot_.find(item, type);
    }
    return entry ? entry->data : std::nullopt;
}

void X11Pasteboard::fetch(const QSet<QString>& types, qint64 byteLimit,
                          std::function<void(bool withinLimit)> done) {
    // A newer copy is under way: this state is moot, and the newer one is told of later.
    if (formatsPending_) return;
    const QStringList formats = snapshot_.pendingFormats(types);
    if (formats.isEmpty()) {
        done(true);
        return;
    }
    const qint64 count = changeCount_;
    reader_.readData(formats, byteLimit, [this, count, formats, done](const Result& result) {
        if (count != changeCount_ || formatsPending_) return;
        store(formats, result);
        done(!result.exceeded);
    });
}

void X11Pasteboard::ownChange() {
    // Whatever another program offered before is gone from our view.
    reader_.cancelPending();
    ++formatsRequest_;
    formatsPending_ = false;
    pendingIsChange_ = false;
    formats_.clear();
    read_.clear();
    snapshot_.otherTypes.clear();
    ++changeCount_;
    flushTimer_.start();
    notifyLater();
}

void X11Pasteboard::clearContents() {
    snapshot_.items.clear();
    ownChange();
}

void X11Pasteboard::setString(const QString& string, const QString& type) {
    snapshot_.add(type, string.toUtf8());
    ownChange();
}

void X11Pasteboard::writeItems(const QList<ClipContent::Item>& items) {
    snapshot_.items.append(ClipboardMime::Snapshot::of(items).items);
    ownChange();
}

void X11Pasteboard::flush() {
    flushTimer_.stop();
    publishing_ = true;
    // Cleared contents are an empty offer of ours rather than no owner: giving the selection
    // up would come back later as a notice from the X server, indistinguishable from a copy.
    auto offer = ClipboardMime::write(snapshot_.contents());
    published_ = offer.get();
    clipboard_->setMimeData(offer.release(), QClipboard::Clipboard);
    publishing_ = false;
}

void X11Pasteboard::notifyLater() {
    // After the event loop turns: a writer marks its own write as seen first.
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        notifyPending_ = false;
        changed();
    });
}

} // namespace tessarin
