#include "platform/x11/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessarin {

using Result = X11SelectionReader::Result;

X11Pasteboard::X11Pasteboard(QClipboard* clipboard, QObject* parent,
                             ClipboardMime::ReadLimits limits, QClipboard::Mode mode)
    : SnapshotPasteboard(parent), clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()),
      mode_(mode), reader_(limits, nullptr,
                           mode == QClipboard::Selection ? QStringLiteral("PRIMARY")
                                                         : QStringLiteral("CLIPBOARD")) {
    if (mode_ == QClipboard::Selection)
        connect(clipboard_, &QClipboard::selectionChanged, this, [this] {
            // Selected in a window of ours, or put there by a paste: not another program's.
            if (!clipboard_->ownsSelection()) takeOffer(true);
        });
    else
        connect(clipboard_, &QClipboard::dataChanged, this, &X11Pasteboard::onClipboardChanged);
    // What is there now is the starting state: learnt like a change, but not counted.
    takeOffer(false);
}

X11Pasteboard::~X11Pasteboard() {
    if (flushPending()) flush();
}

void X11Pasteboard::onClipboardChanged() {
    // Our own offer: counted when it was written. Qt tells of it synchronously while we
    // publish, and may tell again later.
    if (publishing_) return;
    if (published_ && clipboard_->mimeData(mode_) == published_.data()) return;
    takeOffer(true);
}

void X11Pasteboard::takeOffer(bool isChange) {
    reader_.cancelPending();
    offerComing(isChange);
    const bool own =
        mode_ == QClipboard::Selection ? clipboard_->ownsSelection() : clipboard_->ownsClipboard();
    if (own || !reader_.isValid()) {
        // A copy made in one of our own windows (or, away from X11, any copy): at hand.
        const QMimeData* offer = clipboard_->mimeData(mode_);
        showOffer(offer ? ClipboardMime::read(*offer) : ClipboardMime::Snapshot());
        offerLearnt();
        return;
    }
    // Another program's: what it offers is learnt off this thread, and the change counts
    // once that is known.
    const quint64 request = ++formatsRequest_;
    reader_.readFormats([this, request](const Result& result) {
        if (request == formatsRequest_) takeFormats(result);
    });
}

void X11Pasteboard::takeFormats(const Result& result) {
    showOffer(result.formats, result.read);
    offerLearnt();
}

void X11Pasteboard::learnOfferNow() {
    ++formatsRequest_; // the answer under way is replaced by this one
    takeFormats(reader_.readFormatsNow());
}

X11Pasteboard::ReadResult X11Pasteboard::readOfferNow(const QStringList& formats) {
    return reader_.readDataNow(formats);
}

void X11Pasteboard::readOffer(const QStringList& formats, qint64 byteLimit, ReadDone done) {
    reader_.readData(formats, byteLimit, std::move(done));
}

void X11Pasteboard::dropOffer() {
    reader_.cancelPending();
    ++formatsRequest_;
}

void X11Pasteboard::publish(const QList<ClipContent::Item>& contents) {
    publishing_ = true;
    // Cleared contents are an empty offer of ours rather than no owner: giving the selection
    // up would come back later as a notice from the X server, indistinguishable from a copy.
    auto offer = ClipboardMime::write(contents);
    published_ = offer.get();
    clipboard_->setMimeData(offer.release(), mode_);
    publishing_ = false;
}

} // namespace tessarin
