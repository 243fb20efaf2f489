#include "platform/X11Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tessarin {

X11Pasteboard::X11Pasteboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &X11Pasteboard::flush);
    connect(clipboard_, &QClipboard::dataChanged, this, &X11Pasteboard::onClipboardChanged);
    if (const QMimeData* offer = clipboard_->mimeData(QClipboard::Clipboard))
        snapshot_ = ClipboardMime::read(*offer);
}

X11Pasteboard::~X11Pasteboard() {
    if (flushTimer_.isActive()) flush();
}

QStringList X11Pasteboard::itemTypes(int item) {
    QStringList types;
    if (item < 0 || item >= snapshot_.items.size()) return types;
    for (const ClipContent::Representation& r : snapshot_.items[item])
        types.append(r.type);
    return types;
}

std::optional<QByteArray> X11Pasteboard::itemData(int item, const QString& type) {
    if (item < 0 || item >= snapshot_.items.size()) return std::nullopt;
    for (const ClipContent::Representation& r : snapshot_.items[item])
        if (r.type == type) return r.data;
    return std::nullopt;
}

void X11Pasteboard::onClipboardChanged() {
    // Our own offer: already counted when it was written. Qt tells of it synchronously
    // while we publish, and ownsClipboard() covers any later notice of the same offer.
    if (publishing_ || clipboard_->ownsClipboard()) return;
    // Another program's copy is newer than anything we still meant to publish.
    flushTimer_.stop();
    ++changeCount_;
    snapshot_ = {};
    if (const QMimeData* offer = clipboard_->mimeData(QClipboard::Clipboard))
        snapshot_ = ClipboardMime::read(*offer);
}

void X11Pasteboard::ownChange() {
    snapshot_.otherTypes.clear();
    ++changeCount_;
    flushTimer_.start();
}

void X11Pasteboard::clearContents() {
    snapshot_.items.clear();
    ownChange();
}

void X11Pasteboard::setString(const QString& string, const QString& type) {
    if (snapshot_.items.isEmpty()) snapshot_.items.append(ClipContent::Item{});
    snapshot_.items.first().append({type, string.toUtf8()});
    ownChange();
}

void X11Pasteboard::writeItems(const QList<ClipContent::Item>& items) {
    snapshot_.items.append(items);
    ownChange();
}

void X11Pasteboard::flush() {
    flushTimer_.stop();
    publishing_ = true;
    // Cleared contents are an empty offer of ours rather than no owner: giving the selection
    // up would come back later as a notice from the X server, indistinguishable from a copy.
    clipboard_->setMimeData(ClipboardMime::write(snapshot_.items).release(), QClipboard::Clipboard);
    publishing_ = false;
}

} // namespace tessarin
