#pragma once

#include "platform/SnapshotPasteboard.h"
#include "platform/x11/X11SelectionReader.h"

#include <QClipboard>
#include <QMimeData>
#include <QPointer>

namespace tessarin {

// The desktop's CLIPBOARD selection as a pasteboard (or its PRIMARY selection, which is
// only read: changes while we own it, our own writes, do not count). Every change is reported
// (XFixes, through QClipboard) and moves the change counter: another program's once its list of
// types has arrived, a copy made in one of our own windows at once. Another program's data
// is read only when asked for, by the selection reader off the main thread, so a slow owner
// freezes nothing. Our gathered writes are published by owning the selection.
class X11Pasteboard : public SnapshotPasteboard {
    Q_OBJECT
public:
    // `clipboard` defaults to the application's and must outlive this object.
    explicit X11Pasteboard(QClipboard* clipboard = nullptr, QObject* parent = nullptr,
                           ClipboardMime::ReadLimits limits = {},
                           QClipboard::Mode mode = QClipboard::Clipboard);
    ~X11Pasteboard() override;

private:
    void learnOfferNow() override;
    ReadResult readOfferNow(const QStringList& formats) override;
    void readOffer(const QStringList& formats, qint64 byteLimit, ReadDone done) override;
    void dropOffer() override;
    void publish(const QList<ClipContent::Item>& contents) override;

    void onClipboardChanged();
    void takeOffer(bool isChange);
    void takeFormats(const X11SelectionReader::Result& result);

    QClipboard* clipboard_;
    QClipboard::Mode mode_;
    X11SelectionReader reader_;
    // The request for the types of a new owner whose answer is awaited.
    quint64 formatsRequest_ = 0;
    // The last offer we published, to tell Qt's late notices of it from new copies.
    QPointer<const QMimeData> published_;
    bool publishing_ = false;
};

} // namespace tessarin
