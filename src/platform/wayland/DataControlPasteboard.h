#pragma once

#include "platform/ClipboardMime.h"
#include "platform/Pasteboard.h"
#include "platform/wayland/PipeReader.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

struct wl_seat;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace tessarin {

class WaylandConnection;

// The Wayland compositor's clipboard through its data-control protocol (wlroots compositors
// such as sway, and KWin), on a connection of our own: every program's copy is seen without
// focus. Each new selection moves the change counter once its types are known (and the
// marker among them read); the selection is ours while the source we set is not cancelled,
// and those echoes count nothing more. Another program's data is read only when asked for,
// through pipes, never blocking the event loop (fetch) or for a bounded wait (itemData).
// Writes move the counter synchronously and are gathered into one source of several MIME
// types, the concealed marker among them, set when control returns to the event loop and
// served from memory until another selection replaces it. Main thread only.
class DataControlPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // The clipboard of the compositor WAYLAND_DISPLAY names, or nothing when there is no
    // such compositor or it offers no data-control (GNOME's).
    static std::unique_ptr<DataControlPasteboard> connect(PipeLimits limits = {},
                                                          QObject* parent = nullptr);
    ~DataControlPasteboard() override;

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

    // Sets gathered writes as the selection now rather than at the next turn of the loop.
    void flush();

    // Protocol events; public for the listeners only.
    void offered(zwlr_data_control_offer_v1* offer);
    void offerType(zwlr_data_control_offer_v1* offer, const char* mimeType);
    void selected(zwlr_data_control_offer_v1* offer);
    void finished();
    void sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd);
    void cancelled(zwlr_data_control_source_v1* source);

private:
    DataControlPasteboard(std::unique_ptr<WaylandConnection> connection, PipeLimits limits,
                          QObject* parent);
    PipeReader::Receive receiver() const;
    void takeMarkers(const PipeReader::Result& result);
    void store(const QStringList& asked, const PipeReader::Result& result);
    void ensureMarkers();
    void readNow(const QStringList& formats);
    void ensureItems();
    void dropOffer();
    void ownChange();
    void countChange();
    void notifyLater();

    std::unique_ptr<WaylandConnection> connection_;
    PipeLimits limits_;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    PipeReader reader_;
    qint64 changeCount_ = 0;
    // The first selection event tells what was there before us: learnt, not counted.
    bool started_ = false;
    // Offers announced and not yet made the selection, with their MIME types so far.
    QHash<zwlr_data_control_offer_v1*, QStringList> announced_;
    // Another program's selection: its offer, MIME types and what has been read of them.
    zwlr_data_control_offer_v1* offer_ = nullptr;
    QStringList formats_;
    ClipboardMime::ReadData read_;
    ClipboardMime::Snapshot snapshot_;
    // The marker of a new selection is being read; whether it is a change.
    bool markersPending_ = false;
    bool pendingIsChange_ = false;
    // Our sources, each with the data it serves, and the one we set last while it lives.
    std::map<zwlr_data_control_source_v1*, std::shared_ptr<const QHash<QString, QByteArray>>>
        sources_;
    zwlr_data_control_source_v1* ownSource_ = nullptr;
    QTimer flushTimer_;
    bool notifyPending_ = false;
};

} // namespace tessarin
