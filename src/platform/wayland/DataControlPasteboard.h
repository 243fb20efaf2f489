#pragma once

#include "platform/SnapshotPasteboard.h"
#include "platform/wayland/PipeReader.h"

#include <QHash>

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
// Our gathered writes become one source of several MIME types, the concealed marker among
// them, served from memory until another selection replaces it. Main thread only.
class DataControlPasteboard : public SnapshotPasteboard {
    Q_OBJECT
public:
    // The clipboard of the compositor WAYLAND_DISPLAY names, or nothing when there is no
    // such compositor or it offers no data-control (GNOME's).
    static std::unique_ptr<DataControlPasteboard> connect(ClipboardMime::ReadLimits limits = {},
                                                          QObject* parent = nullptr);
    ~DataControlPasteboard() override;

    // Protocol events; public for the listeners only.
    void offered(zwlr_data_control_offer_v1* offer);
    void offerType(zwlr_data_control_offer_v1* offer, const char* mimeType);
    void selected(zwlr_data_control_offer_v1* offer);
    void finished();
    void sendRequested(zwlr_data_control_source_v1* source, const char* mimeType, int fd);
    void cancelled(zwlr_data_control_source_v1* source);

private:
    DataControlPasteboard(std::unique_ptr<WaylandConnection> connection,
                          ClipboardMime::ReadLimits limits, QObject* parent);
    void learnOfferNow() override;
    ReadResult readOfferNow(const QStringList& formats) override;
    void readOffer(const QStringList& formats, qint64 byteLimit, ReadDone done) override;
    void dropOffer() override;
    void publish(const QList<ClipContent::Item>& contents) override;

    PipeReader::Receive receiver() const;
    void takeMarkers(const PipeReader::Result& result);

    std::unique_ptr<WaylandConnection> connection_;
    ClipboardMime::ReadLimits limits_;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    PipeReader reader_;
    // The first selection event tells what was there before us: learnt, not counted.
    bool started_ = false;
    // Offers announced and not yet made the selection, with their MIME types so far.
    QHash<zwlr_data_control_offer_v1*, QStringList> announced_;
    // Another program's selection, whose types and data the snapshot shows.
    zwlr_data_control_offer_v1* offer_ = nullptr;
    // Our sources, each with the data it serves, and the one we set last while it lives.
    std::map<zwlr_data_control_source_v1*, std::shared_ptr<const QHash<QString, QByteArray>>>
        sources_;
    zwlr_data_control_source_v1* ownSource_ = nullptr;
};

} // namespace tessarin
