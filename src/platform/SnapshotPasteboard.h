#pragma once

#include "platform/ClipboardMime.h"
#include "seams/Pasteboard.h"

#include <QObject>
#include <QTimer>

namespace tessarin {

// A clipboard seen through a snapshot: another program's offer (its MIME types and what has
// been read of them, the rest read only when asked for) or our own writes. Writes move the
// change counter synchronously and are gathered into one offer, published when control
// returns to the event loop, so clear + write ends as one clipboard state. Changes are told
// after the event loop turns. A backend adds how offers arrive, are read and are published.
// Main thread only.
class SnapshotPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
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

protected:
    using ReadResult = ClipboardMime::ReadResult;
    using ReadDone = std::function<void(const ReadResult&)>;

    explicit SnapshotPasteboard(QObject* parent);

    // Learns the offer that is still coming (after offerComing) now, within a bounded wait,
    // and ends with offerLearnt().
    virtual void learnOfferNow() = 0;
    // Reads these MIME types of the offer now, within a bounded wait.
    virtual ReadResult readOfferNow(const QStringList& formats) = 0;
    // Reads them without blocking, at most about `byteLimit` bytes in all, and calls `done`
    // on the main thread unless the offer is dropped first.
    virtual void readOffer(const QStringList& formats, qint64 byteLimit, ReadDone done) = 0;
    // Another program's offer is gone from our view: reads under way end without an answer.
    virtual void dropOffer() = 0;
    // Makes these contents, our gathered writes, the clipboard's.
    virtual void publish(const QList<ClipContent::Item>& contents) = 0;

    // A new offer has come and replaces what we still meant to publish; `isChange` is false
    // for the state found at the start. Reads wait for it until offerLearnt().
    void offerComing(bool isChange);
    // What the new offer is has been learnt: the change counts now.
    void offerLearnt();
    // Another program's offer of these MIME types (in its order) with what has been read.
    void showOffer(const QStringList& formats, const ClipboardMime::ReadData& read);
    // An offer at hand in this process (a copy made in a window of ours), as it is.
    void showOffer(const ClipboardMime::Snapshot& snapshot);
    const QStringList& offerFormats() const { return formats_; }
    bool flushPending() const { return flushTimer_.isActive(); }

private:
    void ensureItems();
    QStringList pendingFormats(const QSet<QString>& types) const;
    void readNow(const QStringList& formats);
    void store(const QStringList& asked, const ReadResult& result);
    void ownChange();
    void notifyLater();

    qint64 changeCount_ = 0;
    // Another program's offer: its MIME types (none for our own contents) and what has been
    // read of them.
    QStringList formats_;
    ClipboardMime::ReadData read_;
    ClipboardMime::Snapshot snapshot_;
    // A new offer is being learnt; whether it is a change.
    bool offerPending_ = false;
    bool changeAwaited_ = false;
    QTimer flushTimer_;
    bool notifyPending_ = false;
};

} // namespace tessarin
