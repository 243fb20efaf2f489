#pragma once

#include "platform/ClipboardMime.h"
#include "platform/Pasteboard.h"
#include "platform/X11SelectionReader.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QClipboard;

namespace tessarin {

// The desktop's CLIPBOARD selection as a pasteboard. Every change is reported (XFixes,
// through QClipboard) and moves the change counter: another program's once its list of
// types has arrived, a copy made in one of our own windows at once. Another program's data
// is read only when asked for, by the selection reader off the main thread, so a slow owner
// freezes nothing. Writes through this interface move the counter synchronously and are
// gathered into one offer, published when control returns to the event loop, so clear +
// write ends as one clipboard state.
class X11Pasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `clipboard` defaults to the application's and must outlive this object.
    explicit X11Pasteboard(QClipboard* clipboard = nullptr, QObject* parent = nullptr,
                           X11SelectionLimits limits = {});
    ~X11Pasteboard() override;

    qint64 changeCount() override { return changeCount_; }
    QStringList types() override;
    int itemCount() override;
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> itemData(int item, const QString& type) override;

    void clearContents() override;
    void setString(const QString& string, const QString& type) override;
    void writeItems(const QList<ClipContent::Item>& items) override;

    bool notifiesChanges() const override { return true; }
    void fetch(const QSet<QString>& types, qint64 byteLimit,
               std::function<void(bool withinLimit)> done) override;

    // Publishes gathered writes now rather than at the next turn of the event loop.
    void flush();

private:
    void onClipboardChanged();
    void takeOffer(bool isChange);
    void takeFormats(const X11SelectionReader::Result& result);
    void store(const QStringList& asked, const X11SelectionReader::Result& result);
    void ensureFormats();
    void readNow(const QStringList& formats);
    void ensureItems();
    void ownChange();
    void notifyLater();

    QClipboard* clipboard_;
    X11SelectionReader reader_;
    qint64 changeCount_ = 0;
    // Another program's offer: its MIME types and what has been read of them.
    QStringList formats_;
    ClipboardMime::ReadData read_;
    ClipboardMime::Snapshot snapshot_;
    // A request for the types of a new owner is under way; whether its answer is a change.
    bool formatsPending_ = false;
    bool pendingIsChange_ = false;
    quint64 formatsRequest_ = 0;
    // The last offer we published, to tell Qt's late notices of it from new copies.
    QPointer<const QMimeData> published_;
    QTimer flushTimer_;
    bool publishing_ = false;
    bool notifyPending_ = false;
};

} // namespace tessarin
