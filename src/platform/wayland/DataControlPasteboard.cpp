/*
 * Watches and sets the compositor's clipboard over the wlr data-control protocol on a Wayland
 * connection of its own. The static listeners pass each protocol event through their user data
 * back to the pasteboard. Offers gather their MIME types in announced_ until a selection event
 * names one; that offer becomes offer_, is shown to the SnapshotPasteboard base, and counts as
 * learnt once its marker types are read through reader_. publish() turns contents into a data
 * source whose bytes stay in sources_ and go out through PipeWriter when another program asks,
 * until the compositor cancels the source.
 */
#include "platform/wayland/DataControlPasteboard.h"

#include "platform/wayland/PipeWriter.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/Log.h"

#include <QMimeData>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace tessarin {

namespace {

// Each listener below is registered with the pasteboard as its user data, so this cast recovers
// it.
DataControlPasteboard* board(void* data) {
    return static_cast<DataControlPasteboard*>(data);
}

// One event per MIME type the offering program advertises for this offer.
const zwlr_data_control_offer_v1_listener offerListener{
    [](void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
        board(data)->offerType(offer, mimeType);
    },
};

// The manager is bound at version 1, so the device listener holds three events in protocol order:
// a new offer, the selection, finished.
const zwlr_data_control_device_v1_listener deviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        board(data)->offered(offer);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        board(data)->selected(offer);
    },
    [](void* data, zwlr_data_control_device_v1*) { board(data)->finished(); },
};

// The send event carries the write end of a pipe the asking program reads from; cancelled comes
// when this source is replaced.
const zwlr_data_control_source_v1_listener sourceListener{
    [](void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd) {
        board(data)->sendRequested(source, mimeType, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) { board(data)->cancelled(source); },
};

} // namespace

// Returns null when there is no connection, when either global is missing, or when the first
// roundtrip fails. The device listener goes on before that roundtrip so the starting selection is
// caught.
std::unique_ptr<DataControlPasteboard>
DataControlPasteboard::connect(ClipboardMime::ReadLimits limits, QObject* parent) {
    auto connection = WaylandConnection::open();
    if (!connection) return nullptr;
    const auto manager = connection->global("zwlr_data_control_manager_v1");
    const auto seat = connection->global("wl_seat");
    if (!manager || !seat) return nullptr;
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<DataControlPasteboard> pasteboard(
        new DataControlPasteboard(std::move(connection), limits, parent));
    auto* self = pasteboard.get();
    self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
        self->connection_->bind(*manager, &zwlr_data_control_manager_v1_interface, 1));
    self->seat_ = static_cast<wl_seat*>(self->connection_->bind(*seat, &wl_seat_interface, 1));
    self->device_ = zwlr_data_control_manager_v1_get_data_device(self->manager_, self->seat_);
    zwlr_data_control_device_v1_add_listener(self->device_, &deviceListener, self);
    // The compositor tells the current selection at once: the starting state.
    if (!self->connection_->roundtrip()) return nullptr;
    // Set only after the roundtrip, so the selection reported during it reaches offerComing with
    // false.
    self->started_ = true;
    return pasteboard;
}

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<WaylandConnection> connection,
                                             ClipboardMime::ReadLimits limits, QObject* parent)
    : SnapshotPasteboard(parent), connection_(std::move(connection)), limits_(limits),
      reader_(limits) {
    // A lost connection is only logged; the object stays, and the protocol objects stay as they
    // are.
    QObject::connect(connection_.get(), &WaylandConnection::lost, this, [this] {
        logLine(QStringLiteral("the clipboard of the Wayland compositor is gone"));
    });
}

// Pending reads are cancelled first, deleting their pipes before the offer they read from is
// destroyed. Children go before the manager and seat, and the flush sends these requests before
// the connection itself is destroyed.
DataControlPasteboard::~DataControlPasteboard() {
    reader_.cancel();
    // Our selection ends with us, as any program's does.
    for (auto& [source, data] : sources_)
        zwlr_data_control_source_v1_destroy(source);
    for (auto it = announced_.cbegin(); it != announced_.cend(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    if (offer_) zwlr_data_control_offer_v1_destroy(offer_);
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    connection_->flush();
}

// Each new offer starts with no types; offerType fills its list until a selection event takes it.
void DataControlPasteboard::offered(zwlr_data_control_offer_v1* offer) {
    announced_.insert(offer, {});
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, this);
}

// Types for an offer no longer in announced_ are ignored, and a repeated type is kept once, in
// order of first arrival.
void DataControlPasteboard::offerType(zwlr_data_control_offer_v1* offer, const char* mimeType) {
    const auto it = announced_.find(offer);
    if (it == announced_.end()) return;
    const QString format = QString::fromUtf8(mimeType);
    if (!it->contains(format)) it->append(format);
}

void DataControlPasteboard::selected(zwlr_data_control_offer_v1* offer) {
    // take() also removes the selected offer, so the loop below destroys only the others; a null
    // offer, an empty clipboard, yields an empty list.
    const QStringList formats = announced_.take(offer);
    // Offers announced but never selected are of no use either.
    for (auto it = announced_.cbegin(); it != announced_.cend(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    announced_.clear();

    // ownSource_ is non-null only while our last source has not been cancelled, so a selection by
    // another program arrives after cancelled() cleared it.
    if (ownSource_) {
        // The echo of our own selection: its data is at hand, the change counted already.
        if (offer) zwlr_data_control_offer_v1_destroy(offer);
        return;
    }
    offerComing(started_);
    // Cancels any read of the previous offer and destroys it before offer_ is replaced.
    dropOffer();
    offer_ = offer;
    // The types are shown at once, with no data read yet.
    showOffer(formats, {});
    const QStringList markers = ClipboardMime::markerFormats(formats);
    // A cleared clipboard (null offer) or an offer with no marker type is learnt immediately.
    if (markers.isEmpty() || !offer_) {
        offerLearnt();
        return;
    }
    // The marker's value is part of what the change is: the change counts once it is read.
    reader_.read(receiver(), markers, ClipContent::maxTotalBytes,
                 [this](const PipeReader::Result& result) { takeMarkers(result); });
}

// Called with the markers read asynchronously or through readNow; a type that could not be read
// arrives as an empty optional.
void DataControlPasteboard::takeMarkers(const PipeReader::Result& result) {
    // Nothing else of the offer is read before its markers.
    showOffer(QStringList(offerFormats()), result.read);
    offerLearnt();
}

// Blocks for at most the reader's silence limit, the deadline readNow uses for all marker types
// together.
void DataControlPasteboard::learnOfferNow() {
    reader_.cancel(); // the answer under way is replaced by this one
    takeMarkers(reader_.readNow(receiver(), ClipboardMime::markerFormats(offerFormats())));
}

// After this, publish() does nothing; the manager and seat remain until the destructor.
void DataControlPasteboard::finished() {
    logLine(QStringLiteral("the Wayland seat's clipboard went away"));
    zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
}

// The pipe descriptor is ours to close: it is closed at once when the source is unknown or the
// type was not offered, so the asking program sees end of file.
void DataControlPasteboard::sendRequested(zwlr_data_control_source_v1* source, const char* mimeType,
                                          int fd) {
    const auto it = sources_.find(source);
    const QString format = QString::fromUtf8(mimeType);
    if (it == sources_.end() || !it->second->contains(format)) {
        ::close(fd);
        return;
    }
    PipeWriter::start(fd, it->second->value(format), limits_.silence, this);
}

// The entry is erased before the source is destroyed; clearing ownSource_ makes the next selection
// event count as another program's.
void DataControlPasteboard::cancelled(zwlr_data_control_source_v1* source) {
    // Replaced by a newer selection, ours or another program's; the selection event follows.
    sources_.erase(source);
    zwlr_data_control_source_v1_destroy(source);
    if (source == ownSource_) ownSource_ = nullptr;
}

// The offer and connection are captured when the receiver is made, so a read keeps asking the
// offer it started with. The flush sends the receive request at once, so the other program can
// start writing into the pipe.
PipeReader::Receive DataControlPasteboard::receiver() const {
    zwlr_data_control_offer_v1* offer = offer_;
    WaylandConnection* connection = connection_.get();
    return [offer, connection](const QString& format, int fd) {
        zwlr_data_control_offer_v1_receive(offer, format.toUtf8().constData(), fd);
        connection->flush();
    };
}

DataControlPasteboard::ReadResult DataControlPasteboard::readOfferNow(const QStringList& formats) {
    return reader_.readNow(receiver(), formats);
}

void DataControlPasteboard::readOffer(const QStringList& formats, qint64 byteLimit, ReadDone done) {
    reader_.read(receiver(), formats, byteLimit, std::move(done));
}

void DataControlPasteboard::dropOffer() {
    reader_.cancel();
    if (offer_) zwlr_data_control_offer_v1_destroy(offer_);
    offer_ = nullptr;
}

// Returns without a selection once the device has finished.
void DataControlPasteboard::publish(const QList<ClipContent::Item>& contents) {
    if (!device_) return;
    // Cleared contents are a source of ours without types rather than no selection, which
    // would come back as a change indistinguishable from another program's.
    const auto offer = ClipboardMime::write(contents);
    // The bytes are kept per source, for every send request until the source is cancelled.
    auto data = std::make_shared<QHash<QString, QByteArray>>();
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const QString& format : offer->formats()) {
        data->insert(format, offer->data(format));
        zwlr_data_control_source_v1_offer(source, format.toUtf8().constData());
    }
    // Every publish makes a new source; older ones stay in sources_ until the compositor cancels
    // them.
    sources_.emplace(source, std::move(data));
    zwlr_data_control_device_v1_set_selection(device_, source);
    // Marks the coming echo of this selection as ours, so selected() skips it.
    ownSource_ = source;
    connection_->flush();
}

} // namespace tessarin
